/*
 * Makes a folder read-only by owner permissions. The immutable flag is set only when a probe file
 * can still be created. The destructor undoes both.
 */
#include "tests/app/read_only_folder.h"

#include <QDir>
#include <QFile>

namespace ethconf::test {

namespace {

constexpr QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ExeOwner;
constexpr QFile::Permissions kWritable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool CanCreateFileIn(const QString& folder) {
  QFile probe(QDir(folder).filePath(QStringLiteral(".probe")));
  // NewOnly fails when the file already exists, so a leftover ".probe" makes the folder count as
  // not writable.
  if (!probe.open(QIODevice::NewOnly))
    return false;
  probe.close();
  probe.remove();
  return true;
}

}  // namespace

TReadOnlyFolder::TReadOnlyFolder(QString path) : m_path(std::move(path)) {
  QFile::setPermissions(m_path, kReadOnly);
  // Permissions did not stop creation (as for the superuser), so the immutable flag is tried and
  // remembered for the destructor.
  if (CanCreateFileIn(m_path))
    m_immutable = SetImmutable(m_path, true);
}

TReadOnlyFolder::~TReadOnlyFolder() {
  // The flag is cleared before the permissions are restored, because an immutable folder refuses a
  // permission change.
  if (m_immutable)
    SetImmutable(m_path, false);
  QFile::setPermissions(m_path, kWritable);
}

bool TReadOnlyFolder::IsReadOnly() const {
  return !CanCreateFileIn(m_path);
}

}  // namespace ethconf::test
