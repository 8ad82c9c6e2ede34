// The window's protocol trace: every frame the sequencer sends and receives passes through the
// device session's tracing decorator of the serial link into the trace pane, which Ctrl+T opens
// and closes.

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>

#include "app/main_form.h"
#include "app/trace_pane.h"

namespace ethconf {

void TMainForm::CreateTrace() {
  FTracePane = new TTracePane(
      this, [this](QFileDialog& dialog) { return FServices.RunFileDialog(dialog); },
      [this](const QString& text) { ShowError(text.toStdString()); });
  // One shortcut for the window and the pane alike: two with the same keys would be ambiguous
  // while the pane has the focus, and neither would act. A box that is up keeps it.
  auto* toggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
  toggle->setContext(Qt::ApplicationShortcut);
  connect(toggle, &QShortcut::activated, this, [this] {
    if (QApplication::activeModalWidget() == nullptr) {
      FTracePane->Toggle();
    }
  });
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The settings file asks for the trace from the start; the pane is placed beside the window
  // once the window has its place on the screen.
  if (WithDebug && !FTracePane->Placed())
    FTracePane->ShowBesideOwner();
}

}  // namespace ethconf
