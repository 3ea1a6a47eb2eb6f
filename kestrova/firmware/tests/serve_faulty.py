# A deliberately faulty HTTP server for the download tests.
#   python3 serve_faulty.py PORT truncated   Content-Length 1000, sends 10 bytes, closes
#   python3 serve_faulty.py PORT unsized N   no Content-Length, sends N bytes, closes
import socket
import sys

port, mode = int(sys.argv[1]), sys.argv[2]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(8)
while True:
    conn, _ = listener.accept()
    request = b""
    conn.settimeout(5)
    try:
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                break
            request += chunk
        if request:
            if mode == "truncated":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"x" * 10)
            else:
                conn.sendall(b"HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n")
                left = int(sys.argv[3])
                while left > 0:
                    n = min(left, 65536)
                    conn.sendall(b"y" * n)
                    left -= n
    except OSError:
        pass
    conn.close()
