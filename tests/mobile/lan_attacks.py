#!/usr/bin/env python3
"""What an attacker on the office network can send the LAN listener, for trying the receiver by
hand (not part of ctest). Each mode runs for the given seconds from the given source addresses
(one worker per address) and prints one line of counts:

  lan_attacks.py MODE HOST PORT SECONDS SOURCE...
    keys    POST /mobile-sync bodies of 26,000 distinct keys, one after another
    chunks  POST /mobile-sync with 256 KiB bodies sent as one-byte chunks, one after another
    idle    128 idle connections, reopened as the listener closes them
"""
import socket
import sys
import threading
import time

MODE, HOST, PORT, SECONDS = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
SOURCES = sys.argv[5:]
END = time.monotonic() + SECONDS
counts = {"sent": 0, "answered": 0, "refused": 0}
lock = threading.Lock()


def note(key):
    with lock:
        counts[key] += 1


def connect(source):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(10)
    s.connect((HOST, PORT))
    return s


def exchange(source, head, body_pieces):
    try:
        s = connect(source)
        s.sendall(head)
        for piece in body_pieces:
            s.sendall(piece)
        note("sent")
        answer = s.recv(64)
        note("answered" if answer.startswith(b"HTTP/1.1 ") else "refused")
        s.close()
    except OSError:
        note("refused")


KEYS = ("{" + ",".join('"k%d":0' % i for i in range(26000)) + "}").encode()
CHUNKS = b"1\r\nx\r\n" * 262144 + b"0\r\n\r\n"


def keys(source):
    head = ("POST /mobile-sync HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
            "Content-Length: %d\r\n\r\n" % (HOST, len(KEYS))).encode()
    while time.monotonic() < END:
        exchange(source, head, [KEYS])


def chunks(source):
    head = ("POST /mobile-sync HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
            "Transfer-Encoding: chunked\r\n\r\n" % HOST).encode()
    pieces = [CHUNKS[i:i + 16384] for i in range(0, len(CHUNKS), 16384)]
    while time.monotonic() < END:
        exchange(source, head, pieces)


def idle(source):
    held = []
    while time.monotonic() < END:
        while len(held) < 128:
            try:
                held.append(connect(source))
                note("sent")
            except OSError:
                note("refused")
                break
        time.sleep(0.2)
        for s in list(held):
            s.setblocking(False)
            try:
                if s.recv(1) == b"":
                    held.remove(s)
                    s.close()
            except BlockingIOError:
                pass
            except OSError:
                held.remove(s)
                s.close()
    for s in held:
        s.close()


threads = [threading.Thread(target={"keys": keys, "chunks": chunks, "idle": idle}[MODE], args=(source,))
           for source in SOURCES]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(MODE, counts)
