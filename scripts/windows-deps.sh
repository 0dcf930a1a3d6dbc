#!/usr/bin/env bash
# The C and C++ libraries the Windows build needs beyond the compiler's own, cross-built for
# x86_64 MinGW-w64 from Debian's source packages (the versions Debian 12 ships, with Debian's
# patches): SQLite, zstd, utf8proc and OpenSSL as static libraries, libpq as libpq.dll (over
# that OpenSSL), and Qt's base (Core, Gui, Widgets, Test, the windows and offscreen platform
# plugins, the vista style) as DLLs.  Everything goes into a cache folder outside the
# repository, one per recipe: this script's own text and the source versions name it, so that
# a second run with both unchanged answers at once.
#   scripts/windows-deps.sh           builds what is missing, prints the folder last
#   scripts/windows-deps.sh --where   prints the folder when it is complete (else nothing, status 1)
# TQ_WINDOWS_DEPS_CACHE overrides the folder that holds the recipes' folders
# (${XDG_CACHE_HOME:-$HOME/.cache}/tq26b41-flash/windows-deps); TQ_JOBS the number of jobs.
# Needs the deb-src entry and the packages `scripts/install-deps.sh --windows` installs.
set -euo pipefail
script=$(readlink -f "$0")
base=${TQ_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tq26b41-flash/windows-deps}
jobs=${TQ_JOBS:-$(nproc)}
packages=(sqlite3 libzstd utf8proc openssl postgresql-15 qt6-base)
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix

# The newest version of each source package apt knows (the one `apt-get source` fetches).
versions=""
for p in "${packages[@]}"; do
  v=$(apt-cache showsrc --only-source "$p" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1)
  if [[ -z $v ]]; then
    echo "windows-deps: apt knows no source package $p: run scripts/install-deps.sh --windows" >&2
    exit 1
  fi
  versions+="$p=$v "
done
recipe=$({ cat "$script"; echo "$versions"; } | sha256sum | cut -c1-16)
dir=$base/$recipe
prefix=$dir/prefix

if [[ ${1:-} == --where ]]; then
  [[ -f $dir/complete ]] && echo "$dir" && exit 0
  exit 1
fi
if [[ -f $dir/complete ]]; then
  echo "windows-deps: cached ($versions)"
  echo "$dir"
  exit 0
fi

mkdir -p "$dir/logs" "$dir/sources" "$dir/tree" "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/bin"
start_all=$SECONDS

# step NAME FUNCTION: runs FUNCTION once per recipe, its output in logs/NAME.log.
step() {
  local name=$1 fn=$2 t0=$SECONDS
  if [[ -f $dir/tree/$name.done ]]; then
    echo "windows-deps: $name: done before"
    return
  fi
  local rc
  set +e
  (set -ex; "$fn") >"$dir/logs/$name.log" 2>&1
  rc=$?
  set -e
  if ((rc != 0)); then
    echo "windows-deps: $name: FAILED after $((SECONDS - t0)) s (see $dir/logs/$name.log)" >&2
    exit 1
  fi
  touch "$dir/tree/$name.done"
  echo "windows-deps: $name: $((SECONDS - t0)) s"
}

# unpack PACKAGE: the source tree with Debian's patches applied; prints its folder.
unpack() {
  local p=$1 dsc
  dsc=$(ls "$dir/sources/${p}_"*.dsc)
  rm -rf "$dir/tree/$p"
  dpkg-source --no-check -x "$dsc" "$dir/tree/$p" >&2
  echo "$dir/tree/$p"
}

fetch() {
  cd "$dir/sources"
  apt-get source --download-only "${packages[@]}"
}

# The toolchain file of these builds (Qt's configure reads it); the project's own
# (cmake/mingw-w64-x86_64.cmake) finds this prefix the same way.
toolchain() {
  cat >"$dir/mingw-w64-deps.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $prefix /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

pc() { # pc NAME VERSION LIBS [CFLAGS]: a pkg-config file for the prefix
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: $1
Description: $1 for $host
Version: $2
Libs: -L\${libdir} $3
Cflags: -I\${includedir} ${4:-}
EOF
}

sqlite() {
  local src
  src=$(unpack sqlite3)
  cd "$src"
  # The amalgamation is made on the host (it needs tclsh), then compiled for Windows with
  # Debian's options.
  mkdir -p host && cd host
  ../configure >/dev/null
  make -j"$jobs" sqlite3.c
  local flags=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1
    -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
    -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION
    -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000)
  $cc "${flags[@]}" -c sqlite3.c -o sqlite3.o
  $host-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
  pc sqlite3 3.40.1 -lsqlite3
}

zstd() {
  local src
  src=$(unpack libzstd)
  make -C "$src/lib" -j"$jobs" CC=$cc AR=$host-ar libzstd.a
  cp "$src/lib/libzstd.a" "$prefix/lib/"
  cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$prefix/include/"
  pc libzstd 1.5.4 -lzstd
}

utf8proc() {
  local src
  src=$(unpack utf8proc)
  cd "$src"
  $cc -O2 -DUTF8PROC_STATIC -c utf8proc.c -o utf8proc.o
  $host-ar rcs "$prefix/lib/libutf8proc.a" utf8proc.o
  cp utf8proc.h "$prefix/include/"
  # A static utf8proc: its header declares the functions imported from a DLL without this.
  pc libutf8proc 2.8.0 -lutf8proc -DUTF8PROC_STATIC
}

openssl() {
  local src
  src=$(unpack openssl)
  cd "$src"
  ./Configure mingw64 no-shared no-tests --cross-compile-prefix=$host- \
    --prefix="$prefix" --libdir=lib
  make -j"$jobs" build_libs
  make install_dev
}

libpq() {
  local src
  src=$(unpack postgresql-15)
  cd "$src"
  # libpq.dll with that OpenSSL inside it and the C runtime's helpers linked in; libpq.a is
  # only its import library.  libpq's own thread emulation stays inside the DLL.
  ./configure --host=$host CC=$cc --without-readline --without-zlib --without-icu \
    --without-gssapi --with-ssl=openssl CPPFLAGS="-I$prefix/include" \
    LDFLAGS="-L$prefix/lib -static-libgcc" LIBS="-lcrypt32 -lws2_32 -luser32 -ladvapi32" \
    --prefix="$prefix"
  make -C src/interfaces/libpq -j"$jobs"
  cp src/interfaces/libpq/libpq.dll "$prefix/bin/"
  cp src/interfaces/libpq/libpq.a "$prefix/lib/"
  cp src/interfaces/libpq/libpq-fe.h src/interfaces/libpq/libpq-events.h \
    src/include/postgres_ext.h src/include/pg_config_ext.h "$prefix/include/"
  pc libpq 15 -lpq
}

qt() {
  local src
  src=$(unpack qt6-base)
  # The build tree outside the source tree; removed once installed (about 2.4 GB).
  local tree=$dir/tree/qt-build
  rm -rf "$tree"
  # Debian's host Qt (the same version) gives moc, rcc and uic.  Dynamic GL, DirectWrite 3
  # and tablet events do not build from this source here; nothing of the project needs them.
  cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/mingw-w64-deps.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_dynamicgl=OFF -DFEATURE_directwrite3=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
  cmake --build "$tree" --parallel "$jobs"
  cmake --install "$tree"
  rm -rf "$tree" "$src"
}

step fetch fetch
step toolchain toolchain
step sqlite3 sqlite
step zstd zstd
step utf8proc utf8proc
step openssl openssl
step libpq libpq
step qtbase qt
# The source trees and the copies of the tarballs unpacking leaves there.
rm -rf "$dir/tree"
touch "$dir/complete"
echo "windows-deps: complete in $((SECONDS - start_all)) s, $(du -sh "$dir" | cut -f1) ($versions)"
echo "$dir"
