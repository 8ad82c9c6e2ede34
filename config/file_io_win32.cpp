// File access through the Windows file functions, with wide (UTF-16) path names.

#include <windows.h>

#include <random>
#include <string_view>

#include "config/file_io.h"
#include "protocol/win32_text.h"

namespace ethconf {
namespace {

using win32::ErrorText;

// Closes the handle on every path out of a scope.
class THandle {
 public:
  // Takes ownership of the handle; INVALID_HANDLE_VALUE stands for none, and copying is deleted so
  // one handle is never closed twice.
  explicit THandle(HANDLE handle) : m_handle(handle) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  ~THandle() { Close(); }
  HANDLE Get() const { return m_handle; }
  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  // Returns true when nothing was open; the handle is marked invalid even when CloseHandle fails,
  // so the destructor never retries it.
  bool Close() {
    bool closed = true;
    if (Valid()) {
      closed = CloseHandle(m_handle) != 0;
    }
    m_handle = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE m_handle;
};

// A temporary file that becomes the target only through Commit; until then the target is
// untouched.
class TWin32ReplacementFile final : public IReplacementFile {
 public:
  TWin32ReplacementFile(HANDLE handle, std::filesystem::path temp, std::filesystem::path target)
      : m_file(handle), m_temp(std::move(temp)), m_target(std::move(target)) {}

  // The handle is closed before the delete, so a replacement that was never committed, or whose
  // commit failed, leaves no temporary file behind.
  ~TWin32ReplacementFile() override {
    m_file.Close();
    if (!m_committed) {
      DeleteFileW(m_temp.c_str());
    }
  }

  // WriteFile may write fewer bytes than asked, so the loop resumes at done until every byte is
  // out.
  bool Write(ByteView bytes, std::string& cause) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      if (!WriteFile(m_file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                     &written, nullptr)) {
        cause = ErrorText(GetLastError());
        return false;
      }
      // A call that succeeds with nothing written would loop forever, so it counts as a failure.
      if (written == 0) {
        cause = ErrorText(ERROR_WRITE_FAULT);
        return false;
      }
      done += written;
    }
    return true;
  }

  bool Commit(std::string& cause) override {
    // The data is flushed to disk and the handle closed before the rename, so the file moved over
    // the target is complete; a failed close already leaves m_file invalid.
    if (!FlushFileBuffers(m_file.Get()) || !m_file.Close()) {
      cause = ErrorText(GetLastError());
      return false;
    }
    // The rename replaces an existing target, and MOVEFILE_WRITE_THROUGH makes the call return
    // only once the move is on disk.
    if (!MoveFileExW(m_temp.c_str(), m_target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      cause = ErrorText(GetLastError());
      return false;
    }
    // Set only after the rename succeeded, so on any earlier failure the destructor deletes the
    // temporary.
    m_committed = true;
    return true;
  }

 private:
  THandle m_file;
  std::filesystem::path m_temp;
  std::filesystem::path m_target;
  bool m_committed = false;
};

std::wstring RandomSuffix() {
  // One generator per thread, seeded once from the device, so concurrent callers share no
  // generator state.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring suffix;
  auto value = generator();
  // Twelve hexadecimal digits from the low 48 bits, lowest digit first: a value ending in 0x2af
  // makes the suffix start with "fa2".
  for (int i = 0; i < 12; ++i, value >>= 4) {
    suffix += kDigits[value & 0xF];
  }
  return suffix;
}

// NUL, CON, COM1 and the like name devices in every folder; the system's full path tells.
bool NamesADevice(const std::filesystem::path& path) {
  wchar_t full[MAX_PATH];
  // A result of MAX_PATH or more is the buffer size needed rather than a path, and is taken as
  // naming no device.
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH && std::wstring_view(full, length).starts_with(L"\\\\.\\");
}

}  // namespace

TFileResult ReadFileHead(const std::filesystem::path& path, std::size_t maxBytes,
                         ByteString& bytes) {
  bytes.clear();
  // Others may keep the file open for reading or writing while it is read here.
  THandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    return {TFileOutcome::openFailed, ErrorText(GetLastError())};
  }
  // A device name (NUL, COM1, a pipe) opens too, but is no file.
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
    return {TFileOutcome::openFailed, ErrorText(ERROR_INVALID_NAME)};
  }
  // The buffer is sized for the most, filled in a loop since ReadFile may return less than asked,
  // and cut to the bytes actually read; after a read failure it keeps what came before.
  bytes.resize(maxBytes);
  std::size_t done = 0;
  while (done < maxBytes) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data() + done, static_cast<DWORD>(maxBytes - done), &read,
                  nullptr)) {
      const DWORD error = GetLastError();
      bytes.resize(done);
      return {TFileOutcome::readFailed, ErrorText(error)};
    }
    // Zero bytes read is the end of the file, so a file shorter than maxBytes ends the loop early.
    if (read == 0) {
      break;
    }
    done += read;
  }
  bytes.resize(done);
  return {};
}

// Windows has no sticky folders shared by every user, and a link there needs a privilege to make.
bool LinksMayBeFollowed(const std::filesystem::path&, std::string&) {
  // Both arguments are ignored and the answer is always yes.
  return true;
}

std::unique_ptr<IReplacementFile> CreateReplacementFile(const std::filesystem::path& target,
                                                        std::string& cause) {
  if (!target.has_filename()) {
    cause = ErrorText(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (NamesADevice(target)) {
    cause = ErrorText(ERROR_INVALID_NAME);
    return nullptr;
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    // Writing in place would be refused on these, so replacing must be refused too.
    cause = ErrorText(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::filesystem::path folder = target.parent_path();
  // The temporary lives in the target's folder, so the final move is a rename within one folder; a
  // bare file name gives an empty folder and so the current directory.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temp = folder;
    temp /= target.filename().wstring() + L"." + RandomSuffix() + L".tmp";
    // CREATE_NEW never opens a file already there, and share mode 0 keeps others from opening the
    // temporary while it is written.
    HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A name collision only draws another suffix; after 100 collisions in a row the call gives
      // up with ERROR_FILE_EXISTS, while any other error stops it at once.
      if (error == ERROR_FILE_EXISTS) {
        continue;
      }
      cause = ErrorText(error);
      return nullptr;
    }
    // Ownership of the handle passes to the replacement, which closes it.
    return std::make_unique<TWin32ReplacementFile>(handle, std::move(temp), target);
  }
  cause = ErrorText(ERROR_FILE_EXISTS);
  return nullptr;
}

std::string_view NativeLineEnd() {
  return "\r\n";
}

}  // namespace ethconf
