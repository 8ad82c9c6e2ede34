/*
 * Registers, once per process, an accessibility factory that gives a window-role interface to
 * top-level widgets whose class name starts with the program's namespace; Qt's other factories
 * handle every other object.
 */
#include "app/accessible_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace ethconf {

namespace {

QAccessibleInterface* WindowInterface(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr || !widget->isWindow() ||
      !className.startsWith(QLatin1String("ethconf::"))) {
    return nullptr;
  }
  return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void InstallWindowAccessibility() {
  // A function-local static runs its initializer once, even with concurrent callers, so repeated
  // calls never install the factory twice.
  static const bool installed = [] {
    QAccessible::installFactory(WindowInterface);
    return true;
  }();
  (void)installed;
}

}  // namespace ethconf
