#include "app/trace_pane.h"

#include "app/file_dialog_folder.h"
#include "app/trace_pane_place.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>

namespace ethconf {

namespace {

constexpr int kWidth = 841;
constexpr int kHeight = 340;

QPushButton* AddButton(QHBoxLayout* row, const char* name, const char* caption, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QLatin1String(name));
  row->addWidget(button);
  return button;
}

}  // namespace

TTracePane::TTracePane(QWidget* owner, std::function<QString(QFileDialog&)> runFileDialog,
                       std::function<void(const QString&)> showError)
    : QWidget(owner, Qt::Tool),
      m_owner(owner),
      m_runFileDialog(std::move(runFileDialog)),
      m_showError(std::move(showError)),
      m_text(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("TracePane"));
  setWindowTitle(QStringLiteral("Podgląd protokołu"));
  resize(kWidth, kHeight);

  m_text->setObjectName(QStringLiteral("memTrace"));
  m_text->setReadOnly(true);
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setMaximumBlockCount(kMaxLines);
  m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_text->setAccessibleName(windowTitle());

  auto* buttons = new QHBoxLayout;
  QPushButton* copy = AddButton(buttons, "btnTraceCopy", "Kopiuj", this);
  QPushButton* clear = AddButton(buttons, "btnTraceClear", "Wyczyść", this);
  QPushButton* save = AddButton(buttons, "btnTraceSave", "Zapisz jako tekst...", this);
  buttons->addStretch(1);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->addWidget(m_text, 1);
  column->addLayout(buttons);

  connect(copy, &QPushButton::clicked, this, &TTracePane::CopyText);
  connect(clear, &QPushButton::clicked, this, &TTracePane::ClearText);
  connect(save, &QPushButton::clicked, this, &TTracePane::SaveText);
}

void TTracePane::TraceLine(const std::string& line) {
  if (isVisible()) {
    m_text->appendPlainText(QString::fromStdString(line));
    return;
  }
  m_waiting.append(QString::fromStdString(line));
  if (m_waiting.size() > kMaxLines) {
    m_waiting.removeFirst();
  }
}

void TTracePane::AppendWaiting() const {
  if (!m_waiting.isEmpty()) {
    // One paragraph per line, as appended one by one; the oldest drop off beyond kMaxLines.
    m_text->appendPlainText(m_waiting.join(u'\n'));
    m_waiting.clear();
  }
}

void TTracePane::showEvent(QShowEvent* event) {
  AppendWaiting();
  QWidget::showEvent(event);
}

QString TTracePane::Text() const {
  AppendWaiting();
  return m_text->toPlainText();
}

void TTracePane::ShowBesideOwner() {
  // Placed at every opening: the owner may have moved while the pane was hidden, and a pane
  // left where it was would cover the window's fields.
  if (m_owner != nullptr) {
    PlaceOnScreen();
  }
  m_placed = true;
  show();
  raise();
}

void TTracePane::PlaceOnScreen() {
  const QScreen* screen = m_owner->screen();
  if (screen == nullptr) {
    return;
  }
  // The pane has no frame of its own before it is first shown; the owner's tells how much the
  // window manager adds.
  const QRect ownerFrame = m_owner->frameGeometry();
  const QSize decoration = ownerFrame.size() - m_owner->size();
  const QRect place =
      TracePanePlace(ownerFrame, QSize(kWidth, kHeight) + decoration, screen->availableGeometry());
  resize(place.size() - decoration);
  move(place.topLeft());
}

void TTracePane::Toggle() {
  if (isVisible()) {
    hide();
  } else {
    ShowBesideOwner();
  }
}

void TTracePane::CopyText() {
  const QString selected = m_text->textCursor().selectedText();
  // The selection marks line ends as paragraph separators.
  QApplication::clipboard()->setText(
      selected.isEmpty() ? Text()
                         : QString(selected).replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
}

void TTracePane::ClearText() {
  m_waiting.clear();
  m_text->clear();
}

void TTracePane::SaveText() {
  QFileDialog dialog(this);
  // The user's documents the first time, then the folder of the last save: never the program's
  // own folder, where a user may not write and an uninstall would leave the file behind.
  dialog.setDirectory(m_saveFolder.isEmpty() ? DocumentsFolder() : m_saveFolder);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("Pliki tekstowe (*.txt)"));
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  const QString path = m_runFileDialog(dialog);
  if (path.isEmpty())
    return;
  m_saveFolder = QFileInfo(path).absolutePath();
  // A failed save leaves any earlier file of that name whole.
  QSaveFile file(path);
  const QString lines = Text();
  const QByteArray text = lines.isEmpty() ? QByteArray() : (lines + QLatin1Char('\n')).toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text) != text.size() ||
      !file.commit()) {
    m_showError(QStringLiteral("Nie można zapisać podglądu protokołu do pliku %1.").arg(path));
  }
}

}  // namespace ethconf
