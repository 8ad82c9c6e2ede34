/*
 * Builds the configuration form directly on a window: four titled groups of captioned fields, plus
 * a password field and a token field placed outside any group, all positioned by hand inside a
 * given rectangle. Values() reads every field into a TEditorValues. ShowUpToNtpPort and
 * ShowFromSyncTime write one back in two halves, so RecordsToEditor can still show the first half
 * when the record conversion throws. The REST interval spin field is visible only while its check
 * box is ticked, and its value is kept while the box is cleared. EditorToRecords and
 * RecordsToEditor pass the values to the namespace-level conversion functions of the same names.
 */
#include "app/editor/config_editor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QTime>
#include <QTimeEdit>
#include <algorithm>

#include "app/editor/config_group.h"
#include "app/editor/ip_address_edit.h"
#include "app/editor/limited_line_edit.h"
#include "app/editor/radio_group.h"
#include "app/editor/spin_edit.h"
#include "app/editor/time_edit.h"

namespace ethconf {
namespace {

// Pixels between the two columns, between the upper and lower groups, and between the period group
// and the password row.
constexpr int kGap = 6;                // between the groups
// Fixed width for every spin field and the sync time field; AddRow adds their rows as narrow, so
// the grid does not stretch them.
constexpr int kNarrowFieldWidth = 76;  // spin and time fields
// Caption width for the password and token rows, which LayOut places by hand.
constexpr int kLooseLabelWidth = 110;

// Sets the object name and returns the same pointer with its own type, so a widget can be created,
// named and stored in one expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// Column 1 holds the fields and takes all extra width, so the captions in column 0 stay at their
// hinted width.
QGridLayout* MakeGrid(QWidget* group) {
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(8, 4, 8, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  grid->setColumnStretch(1, 1);
  return grid;
}

// Space a group has beyond its rows stays below them.
void EndGrid(QGridLayout* grid) {
  // rowCount() is one past the last filled row, so the stretch goes to an empty row below the
  // fields: in the connection group the radio row and five field rows fill rows 0 to 5, and row 6
  // takes the stretch.
  grid->setRowStretch(grid->rowCount(), 1);
}

// Screen readers name a field after its caption; compound fields name each focusable part.
void NameAfterCaption(QWidget* field, const QString& caption) {
  field->setAccessibleName(caption);
}
// Overload resolution picks these for the compound fields, so AddRow's single call also names each
// of their focusable parts.
void NameAfterCaption(TSpinEdit* field, const QString& caption) {
  field->SetAccessibleCaption(caption);
}
void NameAfterCaption(TIpAddressEdit* field, const QString& caption) {
  field->SetAccessibleCaption(caption);
}
void NameAfterCaption(TTimeEdit* field, const QString& caption) {
  field->SetAccessibleCaption(caption);
}

// A label and its field on the next row of a group; narrow fields keep their own width.
template <class W>
W* AddRow(QGridLayout* grid, const char* labelName, const QString& caption, W* field, bool narrow) {
  // The caption is created in the group that owns the grid, so the grid must already be installed
  // on its group, as MakeGrid does.
  QWidget* group = grid->parentWidget();
  auto* label = Named(new QLabel(caption, group), labelName);
  label->setBuddy(field);
  NameAfterCaption(field, caption);
  // Each call takes the next free row, so the rows appear in the order of the calls.
  const int row = grid->rowCount();
  grid->addWidget(label, row, 0);
  // A narrow field keeps its own width, aligned left, instead of filling column 1.
  if (narrow) {
    grid->addWidget(field, row, 1, Qt::AlignLeft);
  } else {
    grid->addWidget(field, row, 1);
  }
  return field;
}

TLimitedLineEdit* MakeText(QWidget* group, const char* name, int maxChars) {
  return Named(new TLimitedLineEdit(maxChars, group), name);
}

TSpinEdit* MakeSpin(QWidget* group, const char* name, const TSpinLimits& limits) {
  auto* spin = Named(new TSpinEdit(limits, group), name);
  spin->setFixedWidth(kNarrowFieldWidth);
  return spin;
}

TIpAddressEdit* MakeAddress(QWidget* group, const char* name) {
  return Named(new TIpAddressEdit(group), name);
}

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}
// Both directions use UTF-8, as QString's std::string conversions do.
std::string ToUtf8(const QString& text) {
  return text.toStdString();
}

}  // namespace

TConfigEditor::TConfigEditor(QWidget* window, const QRect& area) {
  CreateConfigGroup(window);
  CreateRestGroup(window);
  CreateNtpGroup(window);
  CreatePeriodGroup(window);
  CreateLooseFields(window);
  // Runs after every group and field exists, because it sizes them from their size hints.
  LayOut(area);

  // A default value set fills every field, so the form does not start blank. The interval is set
  // separately because ShowFromSyncTime writes it only when the REST box is ticked.
  const TEditorValues defaults;
  ShowUpToNtpPort(defaults);
  ShowFromSyncTime(defaults);
  m_speRESTInterval->SetValue(defaults.restInterval);
  // The interval field as the receiver makes the check box its controller for screen readers.
  QObject::connect(m_chbRESTInterval, &QCheckBox::toggled, m_speRESTInterval->Editor(),
                   [this] { chbRESTIntervalClick(); });
  // Applies the current check state once by hand: ShowFromSyncTime ticked or cleared the box
  // before this connection existed, so no toggled signal reached the slot.
  chbRESTIntervalClick();
}

void TConfigEditor::CreateConfigGroup(QWidget* window) {
  m_jvgbConfig = Named(new TConfigGroup(QStringLiteral("Połączenie:"), window), "jvgbConfig");
  QGridLayout* grid = MakeGrid(m_jvgbConfig);
  m_rgConnectionType =
      Named(new TRadioGroup(QStringLiteral("Typ połączenia:"),
                            {QStringLiteral("DHCP"), QStringLiteral("Statyczne IP")}, m_jvgbConfig),
            "rgConnectionType");
  // The choice is named after its own caption, not the enclosing group's.
  NameAfterCaption(m_rgConnectionType, m_rgConnectionType->title());
  // The choice takes row 0 across both columns; the AddRow calls below continue from row 1.
  grid->addWidget(m_rgConnectionType, 0, 0, 1, 2);
  m_jipaIP = AddRow(grid, "lblIP", QStringLiteral("Adres IP:"), MakeAddress(m_jvgbConfig, "jipaIP"),
                    false);
  m_jipaMask = AddRow(grid, "lblMask", QStringLiteral("Maska podsieci:"),
                      MakeAddress(m_jvgbConfig, "jipaMask"), false);
  m_jipaGateway = AddRow(grid, "lblGateway", QStringLiteral("Brama sieciowa:"),
                         MakeAddress(m_jvgbConfig, "jipaGateway"), false);
  m_jipaDNS = AddRow(grid, "lblDNS", QStringLiteral("Serwer DNS:"),
                     MakeAddress(m_jvgbConfig, "jipaDNS"), false);
  m_spePort = AddRow(grid, "lblPort", QStringLiteral("Odczyt bezp. - port TCP:"),
                     MakeSpin(m_jvgbConfig, "spePort", kPortLimits), true);
  EndGrid(grid);
}

void TConfigEditor::CreateRestGroup(QWidget* window) {
  m_jvgbREST = Named(new TConfigGroup(QStringLiteral("Serwer danych:"), window), "jvgbREST");
  QGridLayout* grid = MakeGrid(m_jvgbREST);
  m_edtAddr1 = AddRow(grid, "lblAddr1", QStringLiteral("Adres podstawowy:"),
                      MakeText(m_jvgbREST, "edtAddr1", kAddressMaxChars), false);
  m_spePort1 = AddRow(grid, "lblPort1", QStringLiteral("Port podstawowy:"),
                      MakeSpin(m_jvgbREST, "spePort1", kPortLimits), true);
  m_edtAddr2 = AddRow(grid, "lblAddr2", QStringLiteral("Adres rezerwowy:"),
                      MakeText(m_jvgbREST, "edtAddr2", kAddressMaxChars), false);
  m_spePort2 = AddRow(grid, "lblPort2", QStringLiteral("Port rezerwowy:"),
                      MakeSpin(m_jvgbREST, "spePort2", kPortLimits), true);
  m_edtAddrSEL = AddRow(grid, "lblAddrSEL", QStringLiteral("Adres SEL:"),
                        MakeText(m_jvgbREST, "edtAddrSEL", kAddressMaxChars), false);
  m_edtKey = AddRow(grid, "lblKey", QStringLiteral("Klucz API:"),
                    MakeText(m_jvgbREST, "edtKey", kKeyMaxChars), false);
  EndGrid(grid);
}

void TConfigEditor::CreateNtpGroup(QWidget* window) {
  m_jvgbNTP = Named(new TConfigGroup(QStringLiteral("Serwer NTP:"), window), "jvgbNTP");
  QGridLayout* grid = MakeGrid(m_jvgbNTP);
  m_edtNTPAddress = AddRow(grid, "lblNTPAddress", QStringLiteral("Adres:"),
                           MakeText(m_jvgbNTP, "edtNTPAddress", kAddressMaxChars), false);
  m_speNTPPort = AddRow(grid, "lblNTPPort", QStringLiteral("Port:"),
                        MakeSpin(m_jvgbNTP, "speNTPPort", kPortLimits), true);
  // Built here rather than by a helper, and given the same fixed width as the spin fields, so its
  // row can be added as narrow.
  auto* time = Named(new TTimeEdit(m_jvgbNTP), "dtpSyncTime");
  time->setFixedWidth(kNarrowFieldWidth);
  m_dtpSyncTime =
      AddRow(grid, "lblSyncTime", QStringLiteral("Godzina synchronizacji:"), time, true);
  EndGrid(grid);
}

void TConfigEditor::CreatePeriodGroup(QWidget* window) {
  m_jvgbPeriod = Named(new TConfigGroup(QStringLiteral("Odczyt danych:"), window), "jvgbPeriod");
  QGridLayout* grid = MakeGrid(m_jvgbPeriod);
  m_speDataInterval = AddRow(grid, "lblDataInterval", QStringLiteral("Interwał odczytów [s]:"),
                             MakeSpin(m_jvgbPeriod, "speDataInterval", kDataIntervalLimits), true);
  m_chbRESTInterval = Named(new QCheckBox(QStringLiteral("Wysyłanie na serwer [s]:"), m_jvgbPeriod),
                            "chbRESTInterval");
  m_speRESTInterval = MakeSpin(m_jvgbPeriod, "speRESTInterval", kRestIntervalLimits);
  // The check box is the interval's caption.
  NameAfterCaption(m_speRESTInterval, m_chbRESTInterval->text());
  // The check box stands in column 0 where a caption label would be, so this row is laid out by
  // hand rather than by AddRow.
  const int row = grid->rowCount();
  grid->addWidget(m_chbRESTInterval, row, 0);
  grid->addWidget(m_speRESTInterval, row, 1, Qt::AlignLeft);
  // The row keeps its height while the spin field is hidden.
  grid->setRowMinimumHeight(row, m_speRESTInterval->sizeHint().height());
  EndGrid(grid);
}

void TConfigEditor::CreateLooseFields(QWidget* window) {
  // These two rows sit on the window itself, outside any group; LayOut gives them explicit
  // geometry.
  m_lblLoginPassword =
      Named(new QLabel(QStringLiteral("Hasło logowania:"), window), "lblLoginPassword");
  m_edtLoginPassword = MakeText(window, "edtLoginPassword", kPasswordMaxChars);
  m_edtLoginPassword->setEchoMode(QLineEdit::Password);
  // The mask character is chosen through a style sheet property.
  m_edtLoginPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  m_lblLoginPassword->setBuddy(m_edtLoginPassword);
  NameAfterCaption(m_edtLoginPassword, m_lblLoginPassword->text());

  m_lblToken = Named(new QLabel(QStringLiteral("Token:"), window), "lblToken");
  m_edtToken = MakeText(window, "edtToken", kTokenMaxChars);
  // The user cannot type in the token, but Values() still reads it and ShowFromSyncTime still
  // writes it.
  m_edtToken->setReadOnly(true);
  m_lblToken->setBuddy(m_edtToken);
  NameAfterCaption(m_edtToken, m_lblToken->text());
}

void TConfigEditor::LayOut(const QRect& area) {
  // The gap is taken off before halving, and any odd pixel goes to the right column. For example,
  // with x 10 and width 601: leftWidth is 297, rightX is 314, right() is 610, and rightWidth is
  // 297. With width 602, rightWidth is 298.
  const int leftWidth = (area.width() - kGap) / 2;
  const int rightX = area.x() + leftWidth + kGap;
  const int rightWidth = area.right() + 1 - rightX;

  // Both upper groups take the taller group's height, so their bottom edges line up.
  const int topHeight =
      std::max(m_jvgbConfig->sizeHint().height(), m_jvgbREST->sizeHint().height());
  m_jvgbConfig->setGeometry(area.x(), area.y(), leftWidth, topHeight);
  m_jvgbREST->setGeometry(rightX, area.y(), rightWidth, topHeight);

  // Lower right: jvgbPeriod with the password and the token below it; jvgbNTP on the left
  // reaches down as far as the token.
  const int bottomY = area.y() + topHeight + kGap;
  const int periodHeight = m_jvgbPeriod->sizeHint().height();
  m_jvgbPeriod->setGeometry(rightX, bottomY, rightWidth, periodHeight);

  // Both loose rows use the password field's hinted height. Their captions start 8 pixels into the
  // right column, the same as the groups' left grid margin, and their fields reach the area's
  // right edge.
  const int rowHeight = m_edtLoginPassword->sizeHint().height();
  const int labelX = rightX + 8;
  const int fieldX = labelX + kLooseLabelWidth;
  const int fieldWidth = area.right() + 1 - fieldX;
  int y = bottomY + periodHeight + kGap;
  m_lblLoginPassword->setGeometry(labelX, y, kLooseLabelWidth, rowHeight);
  m_edtLoginPassword->setGeometry(fieldX, y, fieldWidth, rowHeight);
  // Four pixels between the two rows, the same as the groups' vertical spacing.
  y += rowHeight + 4;
  m_lblToken->setGeometry(labelX, y, kLooseLabelWidth, rowHeight);
  m_edtToken->setGeometry(fieldX, y, fieldWidth, rowHeight);

  // The NTP group takes its own hint or the span from bottomY to the token's lower edge, whichever
  // is larger. For example, with bottomY 100, period height 80 and row height 22, the password row
  // sits at 186, the token row at 212, and the span is 134; a hint of 120 gives 134.
  const int ntpHeight = std::max(m_jvgbNTP->sizeHint().height(), y + rowHeight - bottomY);
  m_jvgbNTP->setGeometry(area.x(), bottomY, leftWidth, ntpHeight);
}

TEditorValues TConfigEditor::Values() const {
  TEditorValues values;
  // Only index 1, the second radio item, counts as static IP.
  values.staticIp = m_rgConnectionType->ItemIndex() == 1;
  values.ip = m_jipaIP->Address();
  values.mask = m_jipaMask->Address();
  values.gateway = m_jipaGateway->Address();
  values.dns = m_jipaDNS->Address();
  values.port = m_spePort->Value();

  values.addr1 = ToUtf8(m_edtAddr1->text());
  values.port1 = m_spePort1->Value();
  values.addr2 = ToUtf8(m_edtAddr2->text());
  values.port2 = m_spePort2->Value();
  values.addrSel = ToUtf8(m_edtAddrSEL->text());
  values.key = ToUtf8(m_edtKey->text());

  values.ntpAddress = ToUtf8(m_edtNTPAddress->text());
  values.ntpPort = m_speNTPPort->Value();
  // Only the hour and minute are kept; the seconds are dropped.
  const QTime time = m_dtpSyncTime->time();
  values.syncHour = time.hour();
  values.syncMinute = time.minute();

  values.dataInterval = m_speDataInterval->Value();
  // The interval is read even while the box is cleared and the field is hidden; restEnabled tells
  // whether it applies.
  values.restEnabled = m_chbRESTInterval->isChecked();
  values.restInterval = m_speRESTInterval->Value();

  values.loginPassword = ToUtf8(m_edtLoginPassword->text());
  values.token = ToUtf8(m_edtToken->text());
  return values;
}

void TConfigEditor::EditorToRecords(TDeviceRecords& records,
                                    std::vector<TMachineState>& states) const {
  // The qualification selects the namespace-level function. Unqualified name lookup would find
  // this member, whose name hides the other one.
  ethconf::EditorToRecords(Values(), records, states);
}

void TConfigEditor::RecordsToEditor(const TDeviceRecords& records) {
  // Starts from what the form shows, so any field the conversion leaves alone keeps its displayed
  // value.
  TEditorValues values = Values();
  try {
    ethconf::RecordsToEditor(records, values);
  } catch (const TConversionError&) {
    ShowUpToNtpPort(values);
    throw;
  }
  ShowUpToNtpPort(values);
  ShowFromSyncTime(values);
}

void TConfigEditor::chbRESTIntervalClick() {
  // Only the visibility changes; the value stays in the hidden field until the box is ticked
  // again.
  m_speRESTInterval->setVisible(m_chbRESTInterval->isChecked());
}

void TConfigEditor::ShowUpToNtpPort(const TEditorValues& values) {
  m_rgConnectionType->SetItemIndex(values.staticIp ? 1 : 0);
  m_jipaIP->SetAddress(values.ip);
  m_jipaMask->SetAddress(values.mask);
  m_jipaGateway->SetAddress(values.gateway);
  m_jipaDNS->SetAddress(values.dns);
  m_spePort->SetValue(values.port);

  m_edtAddr1->SetText(FromUtf8(values.addr1));
  m_spePort1->SetValue(values.port1);
  m_edtAddr2->SetText(FromUtf8(values.addr2));
  m_spePort2->SetValue(values.port2);
  m_edtAddrSEL->SetText(FromUtf8(values.addrSel));
  m_edtKey->SetText(FromUtf8(values.key));

  m_edtNTPAddress->SetText(FromUtf8(values.ntpAddress));
  m_speNTPPort->SetValue(values.ntpPort);
}

void TConfigEditor::ShowFromSyncTime(const TEditorValues& values) {
  // The seconds are always set to zero, because the values hold only an hour and a minute.
  m_dtpSyncTime->setTime(QTime(values.syncHour, values.syncMinute, 0));
  m_speDataInterval->SetValue(values.dataInterval);
  m_chbRESTInterval->setChecked(values.restEnabled);
  // A cleared box leaves the hidden interval as it was, to be offered when it is ticked again.
  if (values.restEnabled) {
    m_speRESTInterval->SetValue(values.restInterval);
  }
  m_edtLoginPassword->SetText(FromUtf8(values.loginPassword));
  m_edtToken->SetText(FromUtf8(values.token));
}

}  // namespace ethconf
