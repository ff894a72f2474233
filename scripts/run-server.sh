#!/usr/bin/env bash
# A throwaway PostgreSQL server kept in a folder of the build, a small
# register put on it the first time, and the program opened on that register:
#   run-server.sh PROGRAM FOLDER
# The server is started if it is stopped and left running afterwards; stop it
# with `pg_ctl -D FOLDER/cluster/data stop` (as `postgres` when root), or
# remove FOLDER to begin again.
set -euo pipefail
program=$(realpath "$1")
run=$(realpath -m "$2")
cluster=$run/cluster
data=$cluster/data
bin=${KALVENOR_PG_BINDIR:-/usr/lib/postgresql/15/bin}
register=${KALVENOR_REGISTER:-Проба}
admin=kalvenor
database=kalvenor

if [ ! -x "$bin/initdb" ]; then
  echo "run-server: no PostgreSQL server programs in $bin; install them with: make deps" >&2
  exit 1
fi
# The socket lives in the cluster's folder, and a socket's path may not pass 107 bytes.
if [ $((${#cluster} + 16)) -gt 107 ]; then
  echo "run-server: the folder $cluster is too long a path for the server's socket;" \
    "name a shorter one: make run-server RUN_SERVER_DIR=/tmp/kalvenor-server" >&2
  exit 1
fi

# initdb and postgres refuse to run as root: then the cluster is the `postgres` user's.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$cluster" && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

mkdir -p "$cluster"
if [ ! -f "$data/PG_VERSION" ]; then
  rm -rf "$data" "$run/uploaded"
  # A private port number, kept with the cluster.
  echo $((20000 + RANDOM % 40000)) >"$run/port"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$cluster"
    if ! runuser -u postgres -- test -w "$cluster"; then
      echo "run-server: the user postgres cannot reach $cluster (a folder above it is closed to it);" \
        "name another: make run-server RUN_SERVER_DIR=/tmp/kalvenor-server" >&2
      exit 1
    fi
  fi
  as_server "$bin/initdb" -E UTF8 --locale=C --auth=trust -U "$admin" -D "$data" >/dev/null
  cat >>"$data/postgresql.conf" <<CONF

# Only the socket in the cluster's folder.
listen_addresses = ''
port = $(cat "$run/port")
unix_socket_directories = '$cluster'
CONF
  # The register's owner is trusted over the socket; other roles give their password.
  printf 'local all %s trust\nlocal all all scram-sha-256\n' "$admin" >"$data/pg_hba.conf"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$data/pg_hba.conf"
fi
port=$(cat "$run/port")

if ! as_server "$bin/pg_ctl" -D "$data" status >/dev/null; then
  as_server "$bin/pg_ctl" -D "$data" -l "$cluster/server.log" -w -t 60 start >/dev/null
  echo "run-server: PostgreSQL started, socket in $cluster, port $port"
fi
psql=("$bin/psql" -X -q -h "$cluster" -p "$port" -U "$admin")
if [ -z "$("${psql[@]}" -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = '$database'")" ]; then
  "${psql[@]}" -d postgres -c "CREATE DATABASE $database"
fi

url="postgresql:///$database?host=$cluster&port=$port&user=$admin&register=$register"

# A small register in the program's own files (Windows-1251, CRLF), the first time.
write_sample() {
  local dir=$1 i
  local types=("Наета линия" ISDN ADSL "Аналогова линия" Охрана Факс)
  local offices=(Счетоводство Склад Администрация Поща Болница)
  local units=("Отдел 1" "Отдел 2" Канцелария Център Дежурна)
  local cables=(К4 К8 Б12 М20)
  mkdir -p "$dir"
  for i in $(seq 1 60); do
    printf '%s^%s^r%d~%d|c%s~%d|^%s|%s^^^\r\n' "${types[i % 6]}" $((100 + i)) $((i % 12 + 1)) $((i * 7 % 100 + 1)) \
      "${cables[i % 4]}" $((i * 3 % 50 + 1)) "${offices[i % 5]}" "${units[i % 5]}"
  done | iconv -f UTF-8 -t CP1251 >"$dir/Kalvenor.dat"
  printf '%s\r\n' "${types[@]}" | iconv -f UTF-8 -t CP1251 >"$dir/Type.ini"
  printf '%s\r\n' "${cables[@]}" | iconv -f UTF-8 -t CP1251 >"$dir/RegCab.ini"
}

if [ ! -f "$run/uploaded" ]; then
  write_sample "$run/sample"
  "$program" --init-server "$url"
  "$program" --upload "$run/sample" "$url"
  touch "$run/uploaded"
  echo "run-server: the register \"$register\" is on the server ($run/sample uploaded)"
fi

echo "run-server: $url"
exec "$program" "$url"
