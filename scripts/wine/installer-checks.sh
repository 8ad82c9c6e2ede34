# Sourced by scripts/wine-tests.sh: the installer in a fresh prefix of its own: a silent install,
# what it installs (programs, user guide and licence, shortcuts, association, uninstall entry, PATH), a reinstall of a
# rebuilt installer of the same version, an upgrade, the installed tool against the simulator on
# COM7, and an uninstall that leaves nothing behind.

echo "--- the installer, in a fresh prefix of its own"
msi=$(realpath build/windows/packaging/windows/ethconf-*-x64.msi)
version=$(basename "$msi" | sed 's/^ethconf-\(.*\)-x64\.msi$/\1/')
# Windows Installer's version of it, in three parts.
msi_version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
install_prefix=$work/install-prefix
installed="$install_prefix/drive_c/Program Files/ethconf"
shortcut_names=("Konfigurator modułów ETH.lnk" "Konfigurator modułów ETH - instrukcja.lnk"
  "Konfigurator modułów ETH - licencja.lnk")
association_keys=('HKLM\Software\Classes\.eth' 'HKLM\Software\Classes\ethconf.eth' 'HKLM\Software\ethconf')
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# Wine names the files it makes in the locale's character set: without a UTF-8 locale (a bare
# chroot, a service) the shortcut's Polish name would come out in another one.
in_install() { env WINEPREFIX="$install_prefix" LC_ALL=C.UTF-8 "$@"; }
reg_value() { in_install wine reg query "$1" /ve 2>/dev/null | tr -d '\r'; }
files_installed() { test -f "$installed/ethconf.exe" && test -f "$installed/ethconf-cli.exe"; }
# The user guide and the licence as Notepad reads them: UTF-8 with its mark, CRLF line ends.
documents_installed() {
  local name
  for name in README.txt LICENSE.txt; do
    [ "$(head -c 3 "$installed/$name" | od -An -tx1 | tr -d ' ')" = efbbbf ] &&
      grep -q $'\r$' "$installed/$name" || return 1
  done
  grep -q "Using the window" "$installed/README.txt" && grep -q "MIT License" "$installed/LICENSE.txt"
}
association() {
  reg_value 'HKLM\Software\Classes\.eth' | grep -q 'ethconf\.eth' &&
    reg_value 'HKLM\Software\Classes\ethconf.eth\shell\open\command' | grep -qF 'ethconf.exe" "%1"'
}
# reg.exe prints in the console's code page; its export is UTF-16 whatever the locale.
uninstall_entries() {
  rm -f "$work/uninstall.reg"
  in_install wine reg export "$uninstall_key" "$(winpath "$work/uninstall.reg")" /y >/dev/null 2>&1 &&
    iconv -f UTF-16 -t UTF-8 "$work/uninstall.reg" | tr -d '\r'
}
uninstall_entry() {
  local entries
  entries=$(uninstall_entries)
  grep -q '"DisplayName"="Konfigurator modułów ETH"' <<<"$entries" &&
    grep -q "\"DisplayVersion\"=\"$version" <<<"$entries"
}
# Wine puts an all-users shortcut in the user's Start menu; Windows in ProgramData's.
shortcut_found() { find "$install_prefix/drive_c" -path "*/Start Menu/Programs/$1" | grep -q .; }
shortcuts_found() {
  local name
  for name in "${shortcut_names[@]}"; do
    shortcut_found "$name" || return 1
  done
}
any_shortcut_found() {
  local name
  for name in "${shortcut_names[@]}"; do
    shortcut_found "$name" && return 0
  done
  return 1
}
nothing_left() {
  local key
  ! test -e "$installed" && ! any_shortcut_found || return 1
  for key in "${association_keys[@]}"; do
    in_install wine reg query "$key" >/dev/null 2>&1 && return 1
  done
  ! uninstall_entries | grep -q "Konfigurator" && ! on_path
}
# The system PATH holds the command-line tool's folder.
on_path() {
  in_install wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
    /v PATH 2>/dev/null | tr -d '\r' | grep -qiF 'C:\Program Files\ethconf'
}
# Exactly one uninstall entry, of the given version.
one_entry_of() {
  local entries
  entries=$(uninstall_entries)
  [ "$(grep -c '"DisplayName"="Konfigurator modułów ETH"' <<<"$entries")" = 1 ] &&
    grep -q "\"DisplayVersion\"=\"$1\"" <<<"$entries"
}
# An installer built from the same programs as the one under test, of the given version; each
# build has a product code of its own, as a rebuild has.
build_installer() {
  (cd build/windows/packaging/windows &&
    python3 "$OLDPWD/packaging/windows/build_msi.py" "$OLDPWD/packaging/windows/ethconf.wxs" "$2" \
      "Version=$1" IconFile=stage/ethconf.ico WindowExe=stage/ethconf.exe \
      CliExe=stage/ethconf-cli.exe GuideFile=stage/README.txt LicenceFile=stage/LICENSE.txt)
}
WINEPREFIX=$install_prefix LC_ALL=C.UTF-8 make_wine_prefix
check "the installer's summary comments name the program, with no stand-in" \
  bash -c 'msiinfo suminfo "$1" | grep -q "^Comments: Instalator programu Konfigurator modułów ETH:"' \
  _ "$msi"
check "the installer installs silently" in_install wine msiexec /i "$(winpath "$msi")" /qn
check "both programs are under Program Files" files_installed
check "the user guide and the licence are under Program Files, for Notepad" documents_installed
check "the Start menu has the shortcuts to the window, the user guide and the licence" shortcuts_found
check ".eth files open in the window" association
check "the uninstall entry names the program and version $version" uninstall_entry
check "the system PATH holds the command-line tool's folder" on_path
build_installer "$msi_version" "$work/rebuilt.msi"
check "a rebuilt installer of the same version installs silently" \
  in_install wine msiexec /i "$(winpath "$work/rebuilt.msi")" /qn
check "and replaces the installed copy: one uninstall entry" one_entry_of "$msi_version"
higher=${msi_version%.*}.$((${msi_version##*.} + 1))
build_installer "$higher" "$work/higher.msi"
check "an installer of version $higher installs silently" \
  in_install wine msiexec /i "$(winpath "$work/higher.msi")" /qn
check "and replaces the installed copy: one uninstall entry, of $higher" one_entry_of "$higher"
check "both programs are still under Program Files" files_installed
ln -sfn "$(readlink "$WINEPREFIX/dosdevices/com7")" "$install_prefix/dosdevices/com7"
check "the installed ethconf-cli.exe reads the simulator" \
  in_install env LC_ALL=$wine_locale wine 'C:\Program Files\ethconf\ethconf-cli.exe' read --port 7
check "the installer uninstalls silently" \
  in_install wine msiexec /x "$(winpath "$work/higher.msi")" /qn
check "the uninstall leaves no file, no key and no PATH entry behind" nothing_left
in_install wineserver -k 2>/dev/null || true

