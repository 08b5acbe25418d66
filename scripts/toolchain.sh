# Brings a Debian 12 machine to the point where the project builds: packages, and OpenSSL for the target.
# Sourced by ./dev.

readonly packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools wine wine64 clang clang-format
                   clang-tidy cmake ninja-build googletest dpkg-dev perl make)
readonly cache=${XDG_CACHE_HOME:-$HOME/.cache}/norvane-csp

install_packages() {
  local package missing=() as_root=()
  for package in "${packages[@]}"; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  ((EUID == 0)) || { as_root=(sudo) && sudo -v; }
  step "Updating the package lists" "${as_root[@]}" apt-get update
  step "Installing ${missing[*]}" \
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Unpacks Debian's OpenSSL source into $1/source. The source entries are derived from the machine's
# own Debian entries and kept in $1, so its apt configuration stays as it is.
fetch_openssl() {
  local work=$1
  mkdir -p "$work"/{sources,lists/partial,source}
  apt-get indextargets --format '$(ORIGIN) $(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    awk '$1 == "Debian" && $4 == "main" { print "deb-src", $2, $3, $4 }' | sort -u >"$work/sources/debian.list"
  local apt=(apt-get -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/sources"
             -o "Dir::State::Lists=$work/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
  "${apt[@]}" update
  (cd "$work" && "${apt[@]}" source --tar-only openssl)
  tar -xf "$work"/openssl_*.orig.tar.gz -C "$work/source" --strip-components=1
}

# compile_openssl WORK ARCH CONFIGURATION TRIPLET. The result appears in the cache whole or not at all.
compile_openssl() {
  local work=$1 arch=$2
  mkdir "$work/$arch"
  cd "$work/$arch"
  ../source/Configure "$3" "--cross-compile-prefix=$4-" CC=gcc-posix --prefix=/openssl --libdir=lib \
    no-shared no-tests no-module no-engine no-dso no-sock no-autoload-config enable-md2 \
    -ffunction-sections -fdata-sections
  make -j"$(nproc)" build_libs
  make install_dev "DESTDIR=$work/$arch/staged"
  cp ../source/LICENSE.txt staged/openssl/
  mv staged/openssl "$cache/openssl/$arch"
}

# Sets OPENSSL_ROOT_DIR, a folder with an x64 and an x86 installation in it, unless the caller has.
provide_openssl() {
  [[ -z ${OPENSSL_ROOT_DIR:-} ]] || return 0
  export OPENSSL_ROOT_DIR=$cache/openssl
  [[ -d $OPENSSL_ROOT_DIR/x64 && -d $OPENSSL_ROOT_DIR/x86 ]] && return 0
  local work=$cache/openssl-build
  rm -rf "$work" "$OPENSSL_ROOT_DIR"
  mkdir -p "$work" "$OPENSSL_ROOT_DIR"
  step "Fetching the OpenSSL source" fetch_openssl "$work"
  step "Building OpenSSL for x64 (once)" compile_openssl "$work" x64 mingw64 x86_64-w64-mingw32
  step "Building OpenSSL for x86 (once)" compile_openssl "$work" x86 mingw i686-w64-mingw32
  rm -rf "$work"
}
