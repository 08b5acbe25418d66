# Brings a Debian 12 machine to the point where the project builds: packages, and OpenSSL for the target.
# Sourced by ./dev.

readonly packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools wine wine64 clang clang-format
                   clang-tidy cmake ninja-build googletest dpkg-dev perl make binutils)
readonly cache=${XDG_CACHE_HOME:-$HOME/.cache}/norvane-csp
readonly wine32=wine32:i386 # 32-bit Wine, which runs the x86 build

installed() { [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]; }

# Whether this machine's kernel starts 32-bit programs: some refuse them, and there 32-bit Wine
# would break even the runs of 64-bit programs. Tried with the smallest static one, exit(0).
kernel_runs_x86() {
  local work status=0
  work=$(mktemp -d)
  printf '.globl _start\n_start: movl $1, %%eax\n xorl %%ebx, %%ebx\n int $0x80\n' >"$work/exit.s"
  as --32 -o "$work/exit.o" "$work/exit.s" && ld -m elf_i386 -o "$work/exit" "$work/exit.o" &&
    "$work/exit" 2>/dev/null || status=1
  rm -rf "$work"
  return $status
}

# Whether the x86 build can be run here, and if not, why not.
x86_runs() { installed "$wine32" && [[ -x /usr/lib/wine/wine ]] && kernel_runs_x86; }
x86_refusal() {
  if ! kernel_runs_x86; then
    echo "this machine's kernel does not run 32-bit programs"
  else
    echo "32-bit Wine ($wine32) is not installed"
  fi
}

# install PACKAGE...: installs those that are missing.
install_missing() {
  local package missing=() as_root=()
  for package; do
    installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  ((EUID == 0)) || { as_root=(sudo) && sudo -v; }
  if [[ " ${missing[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    step "Adding the i386 architecture" "${as_root[@]}" dpkg --add-architecture i386
  fi
  step "Updating the package lists" "${as_root[@]}" apt-get update
  step "Installing ${missing[*]}" \
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# 32-bit Wine comes last: the x64 prefix is made before it (see in-wine).
install_packages() {
  install_missing "${packages[@]}"
  if ! installed "$wine32" && kernel_runs_x86; then
    "$(dirname "${BASH_SOURCE[0]}")/in-wine" --prepare
    install_missing "$wine32"
  fi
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
