# Shared by the download benchmarks: a work folder removed on exit, a random file in it, and
# Debian's nginx serving that folder on free loopback ports. Source it after setting -eu:
#
#   . "$(dirname "$0")/nginx_bench.sh"
#   bench_setup halvern-dl-bench 1024            # WORK, $WORK/www/blob.bin of 1024 MiB
#   PORT=$(free_port)
#   nginx_start "server { listen 127.0.0.1:$PORT; root $WORK/www; }"
#   nginx_wait "http://127.0.0.1:$PORT/blob.bin"

NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$NGINX" ] || { echo "nginx is not installed" >&2; exit 1; }

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

bench_setup() { # prefix size-in-MiB
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    NGINX_PID=""
    trap bench_cleanup EXIT INT TERM
    mkdir -p "$WORK/www" "$WORK/logs" "$WORK/tmp" "$WORK/out"
    head -c "$(($2 * 1024 * 1024))" /dev/urandom > "$WORK/www/blob.bin"
    # nginx's workers run as an unprivileged user when started by root: they must be able to read it.
    chmod 755 "$WORK" "$WORK/www"
    chmod 644 "$WORK/www/blob.bin"
}

bench_cleanup() {
    if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}

nginx_start() { # http-block lines (servers, log formats) [main-context lines (modules)]
    cat > "$WORK/nginx.conf" <<CONF
${2:-}
worker_processes 2;
daemon off;
pid $WORK/nginx.pid;
error_log $WORK/logs/error.log warn;
events { worker_connections 256; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $WORK/tmp/body;
    proxy_temp_path $WORK/tmp/proxy;
    fastcgi_temp_path $WORK/tmp/fastcgi;
    uwsgi_temp_path $WORK/tmp/uwsgi;
    scgi_temp_path $WORK/tmp/scgi;
    $1
}
CONF
    "$NGINX" -p "$WORK" -c "$WORK/nginx.conf" &
    NGINX_PID=$!
}

nginx_wait() { # url
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        [ "$(curl -s -o /dev/null -w '%{http_code}' -r 0-0 "$1" || true)" = 206 ] && return 0
        sleep 0.2
    done
}
