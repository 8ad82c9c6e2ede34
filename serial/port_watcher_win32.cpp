/*
 * Watches for Windows device changes. The constructor starts a thread that makes a message-only
 * window, registers it for interface notifications and hands the window, or null, back through the
 * mutex and condition variable. A null window makes the constructor throw, and
 * StartPlatformPortWatch then returns null. Device messages call changed on that thread. The
 * destructor posts WM_CLOSE, which ends the message loop, and then joins the thread.
 */
#include <windows.h>
// dbt.h needs the types of windows.h.
#include <dbt.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "serial/port_watcher.h"

namespace ethconf {

namespace {

constexpr wchar_t kWindowClass[] = L"ethconf.PortWatch";

// A message-only window on its own thread that hears WM_DEVICECHANGE. Windows sends the
// interface arrivals and removals only to windows that registered for them, and a message-only
// window gets no broadcasts, so it registers for every interface class; a COM port coming or
// going then arrives as DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE.
class TDeviceChangePortWatch final : public IPlatformPortWatch {
 public:
  explicit TDeviceChangePortWatch(std::function<void()> changed) : m_changed(std::move(changed)) {
    m_thread = std::thread([this] { Run(); });
    std::unique_lock lock(m_mutex);
    // It waits on m_ready rather than m_window, because a failed start leaves the window null.
    // Setting m_ready under the lock means the wake-up cannot be lost.
    m_started.wait(lock, [this] { return m_ready; });
    if (m_window == nullptr) {
      lock.unlock();
      m_thread.join();
      throw std::runtime_error("no window for device notifications");
    }
  }

  ~TDeviceChangePortWatch() override {
    ::PostMessageW(m_window, WM_CLOSE, 0, 0);
    m_thread.join();
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The pointer is null until Run stores it, so messages sent while the window is being created
    // skip the callback.
    auto* self =
        reinterpret_cast<TDeviceChangePortWatch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_DEVICECHANGE:
        if (self != nullptr && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE ||
                                wParam == DBT_DEVNODES_CHANGED))
          self->m_changed();
        return TRUE;
      // DestroyWindow leads to WM_DESTROY, whose quit message makes GetMessageW return 0 and ends
      // Run's loop.
      case WM_CLOSE:
        ::DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
  }

  void Run() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when a previous watch registered it
    HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    windowClass.hInstance, nullptr);
    HDEVNOTIFY notify = nullptr;
    if (window != nullptr) {
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      // With DEVICE_NOTIFY_ALL_INTERFACE_CLASSES the filter's class is ignored; only its size and
      // type matter.
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      notify = ::RegisterDeviceNotificationW(
          window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    }
    {
      std::lock_guard lock(m_mutex);
      m_window = window;
      m_ready = true;
    }
    m_started.notify_one();
    if (window == nullptr)
      return;
    MSG message;
    // GetMessageW returns -1 on error, so testing for more than zero ends the loop on an error as
    // well as on quit.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    // Unregistering happens after the loop, on the thread that registered the notification.
    if (notify != nullptr)
      ::UnregisterDeviceNotification(notify);
  }

  std::function<void()> m_changed;
  std::mutex m_mutex;
  std::condition_variable m_started;
  bool m_ready = false;
  HWND m_window = nullptr;
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<IPlatformPortWatch> StartPlatformPortWatch(const TPortRoots&,
                                                           std::function<void()> changed) {
  try {
    return std::make_unique<TDeviceChangePortWatch>(std::move(changed));
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

std::unique_ptr<IPlatformPortWatch> StartSystemPortWatch(std::function<void()> changed) {
  // The roots are ignored on Windows, so empty ones are passed.
  return StartPlatformPortWatch(TPortRoots{}, std::move(changed));
}

}  // namespace ethconf
