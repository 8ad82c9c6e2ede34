#pragma once
// The protocol trace pane: a tool window beside the main window that shows, live, every frame
// sent and received in hex with milliseconds, the port's opening and closing, and received bytes
// that formed no frame with the error reported for them. Its text can be copied, cleared and
// saved. Hidden, it changes nothing of the main window's layout.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "protocol/tracing_port.h"

class QFileDialog;
class QPlainTextEdit;
class QPushButton;

namespace ethconf {

class TTracePane final : public QWidget, public ITraceObserver {
  Q_OBJECT

 public:
  // Lines beyond this many drop off the top, so a long session does not grow without end.
  static constexpr int kMaxLines = 20000;

  // runFileDialog shows the prepared save dialog and returns the chosen path, empty on cancel;
  // showError reports a file that cannot be written.
  TTracePane(QWidget* owner, std::function<QString(QFileDialog&)> runFileDialog,
             std::function<void(const QString&)> showError);

  void TraceLine(const std::string& line) override;

  QString Text() const;
  // Shows the pane beside its owner, wherever the owner is now, wholly on the owner's screen,
  // and brings it to the front.
  void ShowBesideOwner();
  // True once the pane has been shown.
  bool Placed() const { return m_placed; }
  // Ctrl+T: shows a hidden pane, hides a shown one.
  void Toggle();

  void CopyText();
  void ClearText();
  void SaveText();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Puts the lines traced while the pane was hidden into its text.
  void AppendWaiting() const;
  void PlaceOnScreen();

  QWidget* m_owner;
  std::function<QString(QFileDialog&)> m_runFileDialog;
  std::function<void(const QString&)> m_showError;
  QPlainTextEdit* m_text;
  // Lines traced while the pane was hidden, oldest first, at most kMaxLines. Laying out text in
  // the hidden pane would cost the exchange a fraction of a millisecond per frame, so they wait
  // until the pane is shown or its text is asked for.
  mutable QStringList m_waiting;
  bool m_placed = false;
  // The folder of the last saved trace; empty before the first.
  QString m_saveFolder;
};

}  // namespace ethconf
