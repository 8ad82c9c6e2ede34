// The window as keyboard and screen-reader users meet it: every focusable control carries a name
// taken from its caption, the window is a frame, Tab runs round one closed cycle in the order of
// the window's groups, the time field takes digits wherever the caret is put, and texts the
// program puts into the fields show from their start.

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

#include "app/editor/config_editor.h"
#include "app/editor/ip_address_edit.h"
#include "app/editor/limited_line_edit.h"
#include "app/editor/radio_group.h"
#include "app/editor/spin_edit.h"
#include "app/main_form.h"
#include "app/trace_pane.h"

namespace ethconf::test {

namespace {

QString U(const char* text) {
  return QString::fromUtf8(text);
}

// Every accessible object below root (root included), depth first.
void Walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit) {
  // An invalid or null interface ends that branch, so a broken child neither stops the walk nor is
  // visited.
  if (root == nullptr || !root->isValid())
    return;
  visit(root);
  for (int i = 0; i < root->childCount(); ++i)
    Walk(root->child(i), visit);
}

QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  // A widget with no interface gives a visible placeholder, so a QCOMPARE fails with a readable
  // value instead of dereferencing null.
  return face == nullptr ? QStringLiteral("<none>") : face->text(QAccessible::Name);
}

// What a screen reader says about the widget the focus is on: the name given to it, or the
// accessible name Qt makes up (a button's caption).
QString FocusName() {
  QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr)
    return QStringLiteral("<no focus>");
  // A name the code set explicitly wins; otherwise the name Qt derives, such as a button's
  // caption, is used.
  return focused->accessibleName().isEmpty() ? AccessibleName(focused) : focused->accessibleName();
}

// True when a reader finds the label as the control's caption.
bool LabelledBy(QWidget* control, QWidget* label) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
  // Only the Label relation is asked for, so other relations cannot make a control count as
  // labelled.
  for (const auto& [other, relation] : face->relations(QAccessible::Label)) {
    if (other->object() == label)
      return true;
  }
  return false;
}

}  // namespace

class TMainFormAccessTest : public QObject {
  Q_OBJECT

 private:
  // Each test gets a fresh temporary directory for the form's executable path, and cleanup removes
  // it.
  std::unique_ptr<QTemporaryDir> m_appDir;
  std::unique_ptr<TMainForm> m_form;

  TConfigEditor& Editor() { return m_form->Editor(); }

 private slots:
  // The form gets stubbed services. A single fake port keeps the port list from being empty, so it
  // can be named and focused, and the file dialog returns an empty path without showing anything.
  void init() {
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appDir->isValid());
    TMainFormServices services = SystemServices();
    services.ReadPortReport = [] {
      return TPortReport{true, {TPortReportValue{"/dev/fake", "COM3", true}}};
    };
    services.RunFileDialog = [](QFileDialog&) { return QString(); };
    services.ExecutablePath = m_appDir->filePath(QStringLiteral("ethconf"));
    m_form = std::make_unique<TMainForm>(nullptr, std::move(services));
    m_form->show();
    m_form->activateWindow();
    // The focus, Tab and click tests below need the window to be the active one, so init fails
    // early if it never becomes active.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
  }

  void cleanup() {
    // The form is destroyed before the directory its executable path points into.
    m_form.reset();
    m_appDir.reset();
  }

  void noFocusableControlIsUnnamed() {
    QStringList unnamed;
    int focusable = 0;
    const auto visit = [&](QAccessibleInterface* face) {
      if (!face->state().focusable)
        return;
      ++focusable;
      if (face->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject* object = face->object();
        unnamed << (object != nullptr ? QString::fromLatin1(object->metaObject()->className()) +
                                            u' ' + object->objectName()
                                      : QStringLiteral("?"));
      }
    };
    // The main window and its protocol trace pane, a window of its own.
    m_form->TracePane().show();
    Walk(QAccessible::queryAccessibleInterface(m_form.get()), visit);
    Walk(QAccessible::queryAccessibleInterface(&m_form->TracePane()), visit);
    qInfo("accessible tree: %d focusable controls, %lld without a name", focusable,
          static_cast<long long>(unnamed.size()));
    // The lower bound keeps the unnamed check from passing because the walk found almost nothing
    // to check.
    QVERIFY2(focusable >= 45, qPrintable(QString::number(focusable)));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
  }

  void windowIsAFrameNamedAfterItsTitle() {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(m_form.get());
    QVERIFY(face != nullptr);
    QCOMPARE(face->role(), QAccessible::Window);
    // The window's accessible name must match the versioned title exactly, as a reader would
    // announce it.
    QCOMPARE(face->text(QAccessible::Name), VersionedCaption());
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(&m_form->TracePane());
    QCOMPARE(pane->role(), QAccessible::Window);
    QCOMPARE(pane->text(QAccessible::Name), U("Podgląd protokołu"));
  }

  void compoundFieldsNameEachPartAfterTheirCaption() {
    TIpAddressEdit* ip = Editor().jipaIP();
    for (int i = 0; i < TIpAddressEdit::kParts; ++i)
      QCOMPARE(AccessibleName(ip->Part(i)), U("Adres IP:, część %1 z 4").arg(i + 1));
    QCOMPARE(AccessibleName(Editor().jipaDNS()->Part(3)), U("Serwer DNS:, część 4 z 4"));

    TSpinEdit* port1 = Editor().spePort1();
    QCOMPARE(AccessibleName(port1->Editor()), U("Port podstawowy:"));
    QCOMPARE(AccessibleName(port1->UpButton()), U("Port podstawowy:, zwiększ"));
    QCOMPARE(AccessibleName(port1->DownButton()), U("Port podstawowy:, zmniejsz"));
    QCOMPARE(AccessibleName(Editor().spePort()->Editor()), U("Odczyt bezp. - port TCP:"));
    QCOMPARE(AccessibleName(Editor().speNTPPort()->UpButton()), U("Port:, zwiększ"));
  }

  void choiceAndIntervalTakeTheirOwnCaptions() {
    QCOMPARE(AccessibleName(Editor().rgConnectionType()), U("Typ połączenia:"));
    // A radio item carries the group's caption as its description, so a reader still hears which
    // choice it belongs to.
    QCOMPARE(Editor().rgConnectionType()->Item(1)->accessibleDescription(), U("Typ połączenia:"));
    QCOMPARE(AccessibleName(Editor().speRESTInterval()->Editor()), U("Wysyłanie na serwer [s]:"));
    QCOMPARE(AccessibleName(Editor().dtpSyncTime()), U("Godzina synchronizacji:"));
    QCOMPARE(AccessibleName(Editor().edtLoginPassword()), U("Hasło logowania:"));
    QCOMPARE(AccessibleName(Editor().edtToken()), U("Token:"));
    // On Linux Qt names a drop-down list by its entry and gives the caption as its label.
    auto* ports = m_form->findChild<QComboBox*>(QStringLiteral("cbCOMPort"));
    QCOMPARE(ports->accessibleName(), U("Port:"));
    QVERIFY(LabelledBy(ports, m_form->findChild<QLabel*>(QStringLiteral("lblCOMPort"))));
    QVERIFY(LabelledBy(Editor().jipaIP(), m_form->findChild<QLabel*>(QStringLiteral("lblIP"))));
    QVERIFY(
        LabelledBy(Editor().spePort2(), m_form->findChild<QLabel*>(QStringLiteral("lblPort2"))));

    // The check box is reported as the controller of the interval field.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Editor().chbRESTInterval());
    bool controls = false;
    // Passes when any of the check box's Controlled relations points at the interval's inner
    // editor.
    for (const auto& [other, relation] : box->relations(QAccessible::Controlled))
      controls = controls || (other->object() == Editor().speRESTInterval()->Editor());
    QVERIFY(controls);
  }

  void captionsAreTiedToTheirControls() {
    const std::pair<const char*, QWidget*> labels[] = {
        {"lblIP", Editor().jipaIP()},
        {"lblPort1", Editor().spePort1()},
        {"lblSyncTime", Editor().dtpSyncTime()},
        {"lblLoginPassword", Editor().edtLoginPassword()},
        {"lblToken", Editor().edtToken()},
        {"lblCOMPort", m_form->findChild<QWidget*>(QStringLiteral("cbCOMPort"))},
    };
    for (const auto& [name, control] : labels) {
      auto* label = m_form->findChild<QLabel*>(QLatin1String(name));
      QVERIFY2(label != nullptr, name);
      // The buddy is what ties a caption to its control for readers and for the caption's
      // shortcut.
      QCOMPARE(label->buddy(), control);
    }
  }

  void tabRunsRoundOneClosedCycleInTheWindowsOrder() {
    // The check box is set first so the interval field is shown and takes part in the cycle. That
    // is why "Wysyłanie na serwer [s]:" appears twice: once for the check box and once for the
    // field.
    Editor().chbRESTInterval()->setChecked(true);
    m_form->findChild<QComboBox*>(QStringLiteral("cbCOMPort"))->setFocus(Qt::TabFocusReason);
    const QStringList expected{
        U("Port:"),
        U("Wykrywanie portów"),
        U("Odczyt konf. z pliku"),
        U("Zapis konf. do pliku"),
        U("Odczyt konf. z urządzenia"),
        U("Zapis konf. do urządzenia"),
        U("Ustawienia domyślne"),
        U("DHCP"),
        U("Adres IP:, część 1 z 4"),
        U("Maska podsieci:, część 1 z 4"),
        U("Brama sieciowa:, część 1 z 4"),
        U("Serwer DNS:, część 1 z 4"),
        U("Odczyt bezp. - port TCP:"),
        U("Adres podstawowy:"),
        U("Port podstawowy:"),
        U("Adres rezerwowy:"),
        U("Port rezerwowy:"),
        U("Adres SEL:"),
        U("Klucz API:"),
        U("Adres:"),
        U("Port:"),
        U("Godzina synchronizacji:"),
        U("Interwał odczytów [s]:"),
        U("Wysyłanie na serwer [s]:"),
        U("Wysyłanie na serwer [s]:"),
        U("Hasło logowania:"),
        U("Token:"),
        U("Port:"),  // round again to the port list
    };
    // The expected list has 28 names, so 27 Tabs are pressed. The last name equals the first,
    // which shows the cycle closes back on the port list.
    QStringList forward{FocusName()};
    for (qsizetype i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      forward << FocusName();
    }
    QCOMPARE(forward, expected);
    QCOMPARE(QApplication::focusWidget(), m_form->findChild<QWidget*>(QStringLiteral("cbCOMPort")));

    // Shift+Tab walks the same cycle backwards, from the port list round to the token.
    QStringList backward{FocusName()};
    for (qsizetype i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      backward << FocusName();
    }
    // Going backwards also starts and ends at the port list, so the reversed list begins and ends
    // with "Port:", with "Token:" second.
    QStringList reversed(expected.rbegin(), expected.rend());
    QCOMPARE(backward, reversed);
  }

  void tabSkipsTheHiddenIntervalAndLeavesAnAddressFromAnyPart() {
    Editor().chbRESTInterval()->setChecked(false);
    Editor().chbRESTInterval()->setFocus(Qt::TabFocusReason);
    // With the box unchecked the interval field is hidden, so Tab goes straight from the check box
    // to the login password.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Editor().edtLoginPassword());

    // From the third part of the mask, Tab goes on to the gateway.
    QTest::mouseClick(Editor().jipaMask()->Part(2), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), Editor().jipaMask()->Part(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Editor().jipaGateway()->Part(0));

    // With "Statyczne IP" chosen, the choice is reached at that item.
    Editor().rgConnectionType()->SetItemIndex(1);
    Editor().jipaIP()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Editor().rgConnectionType()->Item(1));
  }

  void timeFieldTakesDigitsWhereverTheCaretIsPut() {
    QTimeEdit* time = Editor().dtpSyncTime();
    auto* edit = time->findChild<QLineEdit*>();
    QVERIFY(edit != nullptr);
    const QFontMetrics metrics(edit->font());
    const int y = edit->height() / 2;
    const QMargins margins = edit->textMargins();
    // A click between the two digits of the hour, then of the minute.
    const auto clickInto = [&](int charIndex) {
      // x is the left text margin plus 2 pixels, plus the width of the text before the character,
      // plus half that character's width. The click therefore lands in the middle of the character
      // at charIndex.
      const int x = margins.left() + 2 + metrics.horizontalAdvance(edit->text().left(charIndex)) +
                    metrics.horizontalAdvance(edit->text().mid(charIndex, 1)) / 2;
      QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    };
    struct TCase {
      int charIndex;  // where the click lands in "HH:mm"
      const char* typed;
      QTime before;
      QTime after;
    };
    // Indexes follow "HH:mm": 0 and 1 are the hour, 2 is the colon, and 3 and 4 are the minute.
    // The last two cases expect an out-of-range second digit to leave only the first digit in
    // place.
    const TCase cases[] = {
        {1, "07", QTime(12, 0), QTime(7, 0)},
        {4, "45", QTime(12, 0), QTime(12, 45)},
        {0, "9", QTime(12, 30), QTime(9, 30)},
        // The limits hold: no hour 24 and no minute 60.
        {1, "24", QTime(12, 0), QTime(2, 0)},
        {3, "60", QTime(12, 0), QTime(12, 6)},
    };
    for (const TCase& c : cases) {
      time->setTime(c.before);
      // The focus is moved away before the click and again after typing, so each case enters and
      // leaves the field as a user would before the time is read.
      Editor().edtToken()->setFocus(Qt::TabFocusReason);
      clickInto(c.charIndex);
      QTest::keyClicks(edit, QString::fromLatin1(c.typed));
      Editor().edtToken()->setFocus(Qt::TabFocusReason);
      QVERIFY2(time->time() == c.after,
               qPrintable(QStringLiteral("click at %1, typed %2: %3")
                              .arg(c.charIndex)
                              .arg(QString::fromLatin1(c.typed), time->time().toString())));
    }
  }

  void timeFieldTakesDigitsWhereTheKeyboardPutsTheCaret() {
    QTimeEdit* time = Editor().dtpSyncTime();
    struct TCase {
      std::vector<Qt::Key> moves;  // after Tab into the field, which selects the hour
      const char* typed;
      QTime after;
    };
    const TCase cases[] = {
        {{}, "15", QTime(15, 30)},
        {{Qt::Key_End}, "05", QTime(12, 5)},
        {{Qt::Key_Home, Qt::Key_Right}, "08", QTime(8, 30)},
        {{Qt::Key_End, Qt::Key_Left}, "59", QTime(12, 59)},
    };
    for (const TCase& c : cases) {
      time->setTime(QTime(12, 30));
      // The time is reached by two Tabs from the NTP address, through the NTP port, so the caret
      // lands where keyboard entry puts it.
      Editor().edtNTPAddress()->setFocus(Qt::TabFocusReason);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // the NTP port
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // the time
      // The focus may sit on the time edit or on its inner line edit, and either counts as being
      // in the field.
      QVERIFY(time->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == time);
      for (Qt::Key key : c.moves)
        QTest::keyClick(QApplication::focusWidget(), key);
      QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY2(time->time() == c.after,
               qPrintable(QStringLiteral("typed %1: %2")
                              .arg(QString::fromLatin1(c.typed), time->time().toString())));
    }
  }

  void textsSetByTheProgramShowFromTheirStart() {
    // The default key, and a 65-character address with no terminator from the module.
    QCOMPARE(Editor().edtKey()->cursorPosition(), 0);
    TDeviceRecords records = m_form->Records();
    // All bytes become 'a' and the last becomes 'z', so no terminator appears. The size check
    // below shows the whole 65-character text reached the field.
    records.FEthREST.Address1.bytes.fill('a');
    records.FEthREST.Address1.bytes.back() = 'z';
    records.FEthNTP.SyncHour = 6;
    Editor().RecordsToEditor(records);
    QCOMPARE(Editor().edtAddr1()->text().size(), 65);
    QCOMPARE(Editor().edtAddr1()->cursorPosition(), 0);
    QCOMPARE(Editor().edtKey()->cursorPosition(), 0);
    QCOMPARE(Editor().edtLoginPassword()->cursorPosition(), 0);
    QCOMPARE(Editor().edtToken()->cursorPosition(), 0);

    // The user's typing still goes where the caret is.
    TLimitedLineEdit* edit = Editor().edtNTPAddress();
    edit->setFocus(Qt::TabFocusReason);
    // Moves the caret to the end without selecting, so the typed 'x' must land at the end, not at
    // the start where the program left it.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("x"));
    QVERIFY(edit->text().endsWith(u'x'));
  }
};

}  // namespace ethconf::test

// Builds the application object and runs each private slot as a test, with init before and cleanup
// after each one.
QTEST_MAIN(ethconf::test::TMainFormAccessTest)
#include "main_form_access_test.moc"
