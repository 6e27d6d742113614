#!/usr/bin/env python3
# Another account's program on the pen driver service's port, for tests of
# what this user's programs do when they meet it. Run it as that account
# (the tests use setpriv as root). It listens on 127.0.0.1:PORT, sends the
# forged bytes (hex) to every connection it accepts, and says on standard
# output what happens: "listening", "connection", "received N", "closed".
#
#   foreign_listener.py PORT [FORGED_HEX]
import select
import socket
import sys


def main():
    port = int(sys.argv[1])
    forged = bytes.fromhex(sys.argv[2]) if len(sys.argv) > 2 else b""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(16)
    print("listening", flush=True)
    peers = []
    while True:
        ready, _, _ = select.select([server] + peers, [], [])
        for sock in ready:
            if sock is server:
                peer, _ = server.accept()
                print("connection", flush=True)
                try:
                    peer.sendall(forged)
                except OSError:
                    pass
                peers.append(peer)
                continue
            try:
                data = sock.recv(4096)
            except OSError:
                data = b""
            if data:
                print("received", len(data), flush=True)
            else:
                peers.remove(sock)
                sock.close()
                print("closed", flush=True)


if __name__ == "__main__":
    main()
