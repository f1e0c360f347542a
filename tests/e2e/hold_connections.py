#!/usr/bin/env python3
# One address that shuts others out of an sshd: holds COUNT connections to
# 127.0.0.1:PORT from SOURCE open and idle, opening a new one for each that
# sshd drops, until STOP exists; then writes how many it opened to OPENED.
#   hold_connections.py PORT SOURCE COUNT STOP OPENED
import os
import socket
import sys
import time

port, source, count, stop, opened_file = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
held, opened = [], 0
while not os.path.exists(stop):
    while len(held) < count:
        s = socket.socket()
        s.bind((source, 0))
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        held.append(s)
        opened += 1
    # A connection sshd dropped says so and ends.
    for s in list(held):
        try:
            data = s.recv(4096)
            if data == b"" or b"Exceeded MaxStartups" in data:
                s.close()
                held.remove(s)
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:
            s.close()
            held.remove(s)
    time.sleep(0.05)
with open(opened_file, "w") as out:
    out.write(str(opened))
