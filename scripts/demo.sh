#!/usr/bin/env bash
# Builds vesk and the sample tracking service, starts the service on 127.0.0.1 and vesk
# pointed at it, and stops the service when the window closes. vesk gets a settings
# directory and a parcel store of its own for the run, so the user's own settings and
# parcels stay untouched; the parcels remembered in the run go with it when it ends.
#   scripts/demo.sh            the classic query
#   scripts/demo.sh --current  the current query (courier recognition, signed query, JSON)
# Any other arguments go to vesk. VESK_WERROR=ON in the environment makes every compiler
# warning an error.
set -euo pipefail
interface=classic
if [[ "${1:-}" == "--current" ]]; then
  interface=current
  shift
fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DBUILD_TESTING=OFF -DVESK_WERROR="${VESK_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)" --target vesk vesk-sample-service

# Any 16 hex digits do; the service refuses queries that carry another key. The current
# interface's account is made up as well; the service checks every query's signature with it.
key=5a3f0c7e9b1d2468
customer=VESKDEMO2026
current_key=Vd7kQ2xNp4Lr8sTz
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/vesk-demo.XXXXXX")
service=
cleanup() {
  if [[ -n $service ]]; then
    kill "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

build/vesk-sample-service --key "$key" --customer "$customer" --current-key "$current_key" \
  >"$run_dir/service.out" &
service=$!
# The service's first line is its base address, written once it listens.
base=
for _ in $(seq 200); do
  if [[ $(wc -l <"$run_dir/service.out") -ge 1 ]]; then
    read -r base <"$run_dir/service.out"
    break
  fi
  if ! kill -0 "$service" 2>/dev/null; then
    echo "demo: the sample service did not start" >&2
    exit 1
  fi
  sleep 0.05
done
if [[ -z $base ]]; then
  echo "demo: the sample service gave no address" >&2
  exit 1
fi

mkdir -p "$run_dir/config/vesk"
(
  umask 077
  {
    printf '[Query]\nQueryBaseAddress=%s\nQueryKey=%s\nInterface=%s\n' "$base" "$key" "$interface"
    # 5621: the last four digits of the phone of the sample's 顺丰 parcel.
    printf '[Current]\nAddress=%s\nRecognitionAddress=%s\nCustomer=%s\nKey=%s\nPhone=5621\n' \
      "$base" "$base" "$customer" "$current_key"
  } >"$run_dir/config/vesk/settings.ini"
)
chmod 600 "$run_dir/config/vesk/settings.ini"

if [[ $interface == current ]]; then
  echo "Sample service at $base, current interface. With 公司 at 自动识别, try SF1402857369145; README.md lists more numbers."
else
  echo "Sample service at $base. Try 申通|shentong with 773248605012; README.md lists more numbers."
fi
echo "The parcels this run remembers are forgotten when the window closes (a store of the run's own)."

XDG_CONFIG_HOME="$run_dir/config" XDG_DATA_HOME="$run_dir/data" build/vesk "$@"
