#!/usr/bin/env bash
# Installs the Windows cross toolchain, Wine and the tools of the Windows
# packages (rsvg-convert for the program's icon, makensis, zip), and builds
# the third-party libraries of the Windows build (expat, libzip, libdeflate,
# libxlsxwriter, GoogleTest) from Debian's source packages into a prefix:
#
#   bash scripts/install-windows-deps.sh <prefix>
#
# Sources are fetched with `apt-get source`, which checks every file against
# the signed archive's checksums. For each package the versions the archive
# lists are tried newest first, since a listed version is not always
# downloadable. Nothing of the sources is kept in the repository. A prefix
# already built from the same versions by the same script is left as it is.
set -euo pipefail

prefix=${1:?usage: install-windows-deps.sh <prefix>}
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

fail() { echo "install-windows-deps: $*" >&2; exit 1; }

# Source entries mirroring the binary ones of Debian's archive (deb822 files
# and one-line lists), so `apt-get source` reads the same archive.
add_source_entries() {
  local entries
  entries=$(python3 - <<'PY'
import glob, re
out = []
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    if path.endswith("zova-deb-src.sources"):
        continue
    for stanza in re.split(r"\n\s*\n", open(path, encoding="utf-8").read()):
        lines = stanza.strip().splitlines()
        types = [l for l in lines if l.startswith("Types:")]
        if not types or "deb" not in types[0].split()[1:] or "debian" not in stanza:
            continue
        out.append("\n".join("Types: deb-src" if l.startswith("Types:") else l for l in lines))
try:
    for line in open("/etc/apt/sources.list", encoding="utf-8"):
        m = re.match(r"deb\s+(\[[^]]*\]\s+)?(\S+)\s+(\S+)\s+(.+)", line.strip())
        if m and "debian" in m.group(2):
            out.append(f"Types: deb-src\nURIs: {m.group(2)}\nSuites: {m.group(3)}\nComponents: {m.group(4)}")
except FileNotFoundError:
    pass
print("\n\n".join(out))
PY
)
  [ -n "$entries" ] || fail "no Debian archive in the apt sources to take source packages from"
  printf '%s\n' "$entries" | $SUDO tee /etc/apt/sources.list.d/zova-deb-src.sources >/dev/null
}

$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  libz-mingw-w64-dev wine wine64 dpkg-dev googletest rapidjson-dev cmake ninja-build \
  pkg-config librsvg2-bin nsis zip >/dev/null
add_source_entries
$SUDO apt-get update -qq

# The versions of a source package the archive lists, newest first.
listed_versions() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u -V -r
}

stamp_text() {
  local pkg
  sha256sum "$0" "$toolchain" | awk '{ print $1 }'
  for pkg in expat libzip libdeflate libxlsxwriter; do
    echo "$pkg $(listed_versions "$pkg" | tr '\n' ' ')"
  done
  dpkg-query -W -f '${Package} ${Version}\n' googletest g++-mingw-w64-x86-64-posix
}

stamp=$prefix/.zova-windows-deps
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(stamp_text)" ]; then
  echo "install-windows-deps: $prefix is up to date"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"

# Fetches and unpacks one source package into $work/<pkg>; prints its folder.
fetch_source() {
  local pkg=$1 version dir=$work/$1
  mkdir -p "$dir"
  for version in $(listed_versions "$pkg"); do
    if (cd "$dir" && apt-get source -qq "$pkg=$version" >"$dir/fetch.log" 2>&1); then
      echo "install-windows-deps: $pkg $version" >&2
      find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return 0
    fi
    echo "install-windows-deps: $pkg $version could not be fetched, trying an older one" >&2
    find "$dir" -mindepth 1 -maxdepth 1 ! -name fetch.log -exec rm -rf {} +
  done
  cat "$dir/fetch.log" >&2 || true
  fail "no version of the source package '$pkg' could be fetched from the archive"
}

cmake_build() {  # source folder, build folder, cmake arguments...
  local src=$1 build=$2; shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DZOVA_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$build.log" 2>&1 ||
    { cat "$build.log" >&2; fail "configuring $(basename "$src") failed"; }
  cmake --build "$build" --target install >>"$build.log" 2>&1 ||
    { tail -n 40 "$build.log" >&2; fail "building $(basename "$src") failed"; }
}

# expat: Debian's security patch tests `#if XML_DTD == 1`, while the CMake
# configuration defines the macro empty; give it the value 1.
src=$(fetch_source expat)
sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat/expat_config.h.cmake"
cmake_build "$src/expat" "$work/expat-build" -DEXPAT_BUILD_TOOLS=OFF \
  -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_MSVC_STATIC_CRT=OFF

# libzip: deflate and stored entries, as the inspection reads them.
src=$(fetch_source libzip)
cmake_build "$src" "$work/libzip-build" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF

# libdeflate: the deflate and CRC-32 of the zip of originals. Its Makefile
# (it has no CMake build in this version) names the static library
# libdeflatestatic.lib under MinGW; only that is built, installed as
# libdeflate.a with a pkg-config file that names it.
src=$(fetch_source libdeflate)
make -C "$src" CC="$triplet-gcc-posix" AR="$triplet-ar" libdeflatestatic.lib >"$work/libdeflate.log" 2>&1 ||
  { tail -n 40 "$work/libdeflate.log" >&2; fail "building libdeflate failed"; }
install -D -m644 "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
install -D -m644 "$src/libdeflate.h" "$prefix/include/libdeflate.h"
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libdeflate
Description: whole-buffer DEFLATE compression (static, for MinGW)
Version: $(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$src/libdeflate.h")
Libs: -L\${libdir} -ldeflate
Cflags: -I\${includedir}
PC

src=$(fetch_source libxlsxwriter)
cmake_build "$src" "$work/xlsxwriter-build" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DUSE_SYSTEM_MINIZIP=OFF

cmake_build /usr/src/googletest "$work/googletest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# RapidJSON is headers only and needs no port.
mkdir -p "$prefix/include"
ln -s /usr/include/rapidjson "$prefix/include/rapidjson"

stamp_text >"$stamp"
echo "install-windows-deps: built into $prefix"
