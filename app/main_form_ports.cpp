// The port list: its rebuild from the system's serial ports or the fixed sixteen, and the
// handlers that start a rebuild.

#include <QCheckBox>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/drop_down_combo_box.h"
#include "app/main_form.h"
#include "serial/port_discovery.h"
#include "serial/port_names.h"

namespace ethconf {

namespace {

// The device an entry stands for: the one the report named, otherwise the one the port map
// gives its number; empty when there is none.
QString EntryTooltip(const TPortEntry& entry) {
  if (!entry.Device.empty())
    return QString::fromStdString(entry.Device);
  const std::int32_t port = PortNumberOfEntry(entry.Text);
  if (port < 0)
    return {};
  try {
    return QString::fromStdString(DeviceNameForPort(static_cast<std::uint16_t>(port)));
  } catch (const std::runtime_error&) {
    // An unsafe port folder; opening the port reports it.
    return {};
  }
}

}  // namespace

void TMainForm::RefreshPortList() {
  const bool detect = chbDetectCOMs->isChecked();
  // A report value that is no text throws here, before the list is touched, and goes on to the
  // application-wide error handler.
  const TPortListUpdate update = DecidePortListUpdate(
      cbCOMPort->ItemTexts(), cbCOMPort->currentIndex(),
      WithNetworkPorts(NewPortList(detect, FServices.ReadPortReport), FNetworkPorts), detect);
  if (!update.Replace)
    return;
  ShowPortEntries(update);
  if (update.RunDropDown)
    cbCOMPortDropDown();
}

void TMainForm::ShowPortEntries(const TPortListUpdate& update) {
  // Filling and selecting from here raises no change event: that comes only from the user.
  cbCOMPort->clear();
  for (const TPortEntry& entry : update.Entries)
    cbCOMPort->addItem(QString::fromStdString(entry.Text));
  SetPortTooltips(update.Entries);
  cbCOMPort->setCurrentIndex(update.Selected);
}

void TMainForm::SetPortTooltips(const std::vector<TPortEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    cbCOMPort->setItemData(static_cast<int>(i), EntryTooltip(entries[i]), Qt::ToolTipRole);
}

void TMainForm::cbCOMPortChange() {
  RefreshPortList();
  ApplyDeviceCommandAvailability();
}

void TMainForm::cbCOMPortDropDown() {
  RefreshPortList();
  ApplyDeviceCommandAvailability();
}

void TMainForm::chbDetectCOMsClick() {
  RefreshPortList();
}

}  // namespace ethconf
