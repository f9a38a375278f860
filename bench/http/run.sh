#!/usr/bin/env bash
# GET "/" at 32 concurrent connections (one request per connection), through Bramble_srv and,
# in the same run, through a minimal Beast responder (bench_http_floor) as the floor; prints
# requests per second, latency percentiles, the server's peak RSS and its most threads.
# The two are measured in turns, ROUNDS times each (default 3), and the best round of each is
# compared, so that load from other programs on the machine hits both alike.
# Builds nothing: give it the release build's folder (default build/release).
#   [ROUNDS=n] bench/http/run.sh [build folder] [duration, default 10s]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
duration=${2:-10s}
rounds=${ROUNDS:-3}
program=$build/bin/Bramble_srv
floor=$build/bench/bench_http_floor
for p in "$program" "$floor"; do
  [[ -x $p ]] || { echo "missing $p (build Bramble_srv and bench_http_floor first)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

folder=$(mktemp -d)
server=""
sampler=""
cleanup() {
  [[ -n $sampler ]] && kill "$sampler" 2>/dev/null || true
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("0.0.0.0", 0)); print(s.getsockname()[1])'
}

wait_for() { # wait_for FILE TEXT
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  cat "$1" >&2
  return 1
}

# Samples the process's thread count every 50 ms into FILE (the largest is kept).
sample_threads() { # sample_threads PID FILE
  local most=0 now
  while now=$(awk '/^Threads:/ {print $2}' "/proc/$1/status" 2>/dev/null); do
    (( now > most )) && most=$now && echo "$most" > "$2"
    sleep 0.05
  done
}

measure() { # measure NAME PORT
  local name=$1 port=$2
  sample_threads "$server" "$folder/threads" &
  sampler=$!
  # One short untimed run first, so that both servers are measured warm.
  wrk -t2 -c32 -d2s "http://127.0.0.1:$port/" > /dev/null
  wrk -t2 -c32 -d"$duration" --latency "http://127.0.0.1:$port/" > "$folder/$name.txt"
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  sampler=""
  local rps p50 p99 errors rss threads
  rps=$(awk '/^Requests\/sec/ {print $2}' "$folder/$name.txt")
  p50=$(awk '$1 == "50%" {print $2}' "$folder/$name.txt")
  p99=$(awk '$1 == "99%" {print $2}' "$folder/$name.txt")
  errors=$(grep -E "Socket errors|Non-2xx" "$folder/$name.txt" | tr '\n' ' ' || true)
  rss=$(awk '/^VmHWM/ {print $2, $3}' "/proc/$server/status")
  threads=$(cat "$folder/threads" 2>/dev/null || echo "?")
  printf '%-12s %10s req/s   p50 %8s   p99 %8s   peak RSS %10s   threads %3s   %s\n' \
    "$name" "$rps" "$p50" "$p99" "$rss" "$threads" "${errors:-no errors}"
  echo "$rps" >> "$folder/$name.rps"
}

stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}

run_floor() {
  local port
  port=$(free_port)
  "$floor" "$port" > "$folder/floor.out" &
  server=$!
  wait_for "$folder/floor.out" listening
  measure floor "$port"
  stop_server
}

# Bramble_srv from a private folder with its own settings file.
run_server() {
  local port
  port=$(free_port)
  cp "$program" "$folder/Bramble_srv"
  printf '[srv]\nHost=\nPort=%s\nUser=\nPass=\n' "$port" > "$folder/Bramble_srv.ini"
  rm -f "$folder/srv.out"
  "$folder/Bramble_srv" > "$folder/srv.out" < /dev/null &
  server=$!
  wait_for "$folder/srv.out" "Servidor ativo"
  measure Bramble_srv "$port"
  stop_server
}

for _ in $(seq "$rounds"); do
  run_floor
  run_server
done

best() { sort -g "$folder/$1.rps" | tail -1; }
awk -v a="$(best Bramble_srv)" -v b="$(best floor)" \
  'BEGIN { printf "best rounds: Bramble_srv %.0f, floor %.0f req/s; Bramble_srv / floor = %.2f\n", a, b, a / b }'
