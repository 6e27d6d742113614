#!/usr/bin/env python3
# Another account's trap for a program's single-instance guard, for tests.
# Run it as that account. In each FOLDER (made open to all when missing) and
# for each NAME it holds NAME.lock locked and answers every message on the
# socket NAME.sock as a running instance would. It says "planted" once all
# is in place, "message" for every message it is sent, and then waits.
#
#   plant_instance_files.py FOLDER[,FOLDER...] NAME...
import fcntl
import os
import select
import socket
import sys


def main():
    folders = sys.argv[1].split(",")
    names = sys.argv[2:]
    held = []
    servers = []
    for folder in folders:
        if not os.path.isdir(folder):
            os.makedirs(folder)
            os.chmod(folder, 0o777)
        for name in names:
            lock = open(os.path.join(folder, name + ".lock"), "w")
            fcntl.flock(lock, fcntl.LOCK_EX)
            held.append(lock)
            path = os.path.join(folder, name + ".sock")
            if os.path.exists(path):
                os.unlink(path)
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.bind(path)
            os.chmod(path, 0o777)
            server.listen(8)
            servers.append(server)
    print("planted", flush=True)
    peers = []
    while True:
        ready, _, _ = select.select(servers + peers, [], [])
        for sock in ready:
            if sock in servers:
                peer, _ = sock.accept()
                peers.append(peer)
                continue
            data = sock.recv(65536)
            if data:
                print("message", flush=True)
                sock.sendall(b"\x01")
            else:
                peers.remove(sock)
                sock.close()


if __name__ == "__main__":
    main()
