// Where the trace pane goes beside its window, on screens of the sizes users have.

#include <QTest>

#include "app/trace_pane_place.h"

namespace ethconf::test {

class TracePanePlaceTest : public QObject {
  Q_OBJECT

 private slots:
  void staysWhollyOnTheScreen_data() {
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // The window's frame is 851 x 434 and the pane's 851 x 370 with the same decoration.
    QTest::newRow("a large screen: below")
        << QRect(100, 100, 851, 434) << QRect(0, 0, 1920, 1040) << QRect(100, 534, 851, 370);
    // The window ends at 376 + 380 = 756 of 760, leaving no room below, so the pane's top is 376 −
    // 370 = 6.
    QTest::newRow("1200 x 760, the window low: above")
        << QRect(100, 376, 851, 380) << QRect(0, 0, 1200, 760) << QRect(100, 6, 851, 370);
    // Below would end at 597 + 370 = 967, past 760, and above would start at 163 − 370, which is
    // negative; so the pane goes right of the window at 100 + 851 = 951.
    QTest::newRow("1920 x 760, the window on the left: beside it")
        << QRect(100, 163, 851, 434) << QRect(0, 0, 1920, 760) << QRect(951, 163, 851, 370);
    // Below the window, from 147 + 434 = 581, only 728 − 581 = 147 px remain, and the pane is
    // shortened to that.
    QTest::newRow("1366 x 768 with a 40 px task bar, centred: below, shorter")
        << QRect(257, 147, 851, 434) << QRect(0, 0, 1366, 728) << QRect(257, 581, 851, 147);
    // With no room anywhere, the pane covers the window at the screen's bottom: 728 − 370 = 358.
    QTest::newRow("a window that fills the screen: over it, at the bottom")
        << QRect(0, 0, 1366, 728) << QRect(0, 0, 1366, 728) << QRect(0, 358, 851, 370);
    // The pane is narrowed to the screen's 800 px and starts at its left edge, 1920, not at the
    // window's 2000.
    QTest::newRow("a screen narrower than the pane, at an offset")
        << QRect(2000, 0, 600, 300) << QRect(1920, 0, 800, 1000) << QRect(1920, 300, 800, 370);
  }

  void staysWhollyOnTheScreen() {
    QFETCH(QRect, owner);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    const QRect place = TracePanePlace(owner, QSize(851, 370), available);
    QCOMPARE(place, expected);
    // Besides the exact place, each row must lie inside the available area and keep at least the
    // minimum height.
    QVERIFY(available.contains(place));
    QVERIFY(place.height() >= kTracePaneMinHeight);
  }
};

}  // namespace ethconf::test

QTEST_APPLESS_MAIN(ethconf::test::TracePanePlaceTest)
#include "trace_pane_place_test.moc"
