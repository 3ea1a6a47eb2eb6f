# A deliberately faulty HTTP server for the download tests; every request
# gets the same answer.
#   python3 serve_faulty.py PORT truncated       Content-Length 1000, sends 10 bytes, closes
#   python3 serve_faulty.py PORT unsized N       no Content-Length, sends N bytes, closes
#   python3 serve_faulty.py PORT trickle N       Content-Length N, then one byte every 50 ms
#   python3 serve_faulty.py PORT status CODE     that status with a small HTML page
#   python3 serve_faulty.py PORT redirect URL    302 to URL
# With "--tls CERT KEY" after them it speaks HTTPS.
import socket
import ssl
import sys
import threading
import time

args = sys.argv[1:]
tls = None
if "--tls" in args:
    at = args.index("--tls")
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args[at + 1], args[at + 2])
    args = args[:at]
port, mode = int(args[0]), args[1]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(8)


def page(status, extra=b""):
    body = b"<html><body>Please log in</body></html>"
    return (b"HTTP/1.1 " + status + b"\r\nContent-Type: text/html\r\nConnection: close\r\n" + extra +
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


def answer(conn):
    request = b""
    try:
        conn.settimeout(5)
        if tls:
            conn = tls.wrap_socket(conn, server_side=True)
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                break
            request += chunk
        if request:
            if mode == "truncated":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"x" * 10)
            elif mode == "unsized":
                conn.sendall(b"HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n")
                left = int(args[2])
                while left > 0:
                    n = min(left, 65536)
                    conn.sendall(b"y" * n)
                    left -= n
            elif mode == "trickle":
                left = int(args[2])
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(left).encode() +
                             b"\r\n\r\n")
                while left > 0:
                    conn.sendall(b"t")
                    left -= 1
                    time.sleep(0.05)
            elif mode == "status":
                conn.sendall(page(args[2].encode() + b" Whatever"))
            elif mode == "redirect":
                conn.sendall(page(b"302 Found", b"Location: " + args[2].encode() + b"\r\n"))
    except OSError:
        pass
    conn.close()


# One thread a connection: the client may open a second one before it is
# done with the first.
while True:
    conn, _ = listener.accept()
    threading.Thread(target=answer, args=(conn,), daemon=True).start()
