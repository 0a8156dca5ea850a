#!/usr/bin/env python3
"""A companion phone for the tests, written only from the phone protocol and Python's standard
library (json, hashlib, hmac, http.client), independent of the desktop's own signing code.

Reads a JSON list of requests (from the file named as the argument, else stdin) and prints a
JSON list of answers on stdout, one {"status": int, "body": text, "seconds": float} per request
(seconds from the connection to the end of the answer); status 0 when no connection could be made. Each request:
  host, port           where to send it
  path                 "/mobile-pair", "/mobile-test" or "/mobile-sync"
  method               optional: "GET" sends a bare GET of the path
  pairing_secret       the secret the phone scanned from the QR code
  device_id, timestamp, nonce
  device_name          pairing only (sent as given, signed trimmed)
  items_text           sync only: the "items" array as JSON text (kept exactly as written)
  purpose              test only (default "connection-test")
  signature            optional: send this instead of the computed signature
  extra                optional: more members for the body
  omit                 optional: body members to leave out
  raw_body             optional: send these bytes as the body and nothing else
  content_type         optional (default application/json)
  source               optional: the local address to connect from (another loopback address)
With "parallel": true on the list's first request, all requests are sent at once.
"""
import hashlib
import hmac
import http.client
import json
import sys
import threading
import time


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def signature(key, device_id, timestamp, nonce, body):
    body_hash = hashlib.sha256(canonical(body).encode("utf-8")).hexdigest()
    message = f"{device_id}\n{int(timestamp)}\n{nonce}\n{body_hash}".encode("utf-8")
    return hmac.new(key, message, hashlib.sha256).hexdigest()


def device_secret(pairing_secret, device_id):
    return hmac.new(pairing_secret.encode("utf-8"), ("device:" + device_id).encode("utf-8"), hashlib.sha256).digest()


def build(request):
    if "raw_body" in request:
        return request["raw_body"].encode("utf-8")
    path = request["path"]
    device_id = request["device_id"]
    timestamp = request["timestamp"]
    nonce = request["nonce"]
    body = {"device_id": device_id, "timestamp": timestamp, "nonce": nonce}
    pairing_secret = request["pairing_secret"]
    signed_timestamp = int(timestamp) if not isinstance(timestamp, bool) else 0
    if path == "/mobile-pair":
        name = request["device_name"]
        body["device_name"] = name
        sig = signature(pairing_secret.encode("utf-8"), device_id, signed_timestamp, nonce,
                        {"device_name": name.strip() if isinstance(name, str) else name})
    elif path == "/mobile-test":
        body["purpose"] = request.get("purpose", "connection-test")
        sig = signature(device_secret(pairing_secret, device_id), device_id, signed_timestamp, nonce,
                        {"purpose": "connection-test"})
    else:
        items = json.loads(request["items_text"])
        sig = signature(device_secret(pairing_secret, device_id), device_id, signed_timestamp, nonce, items)
        body["items"] = "__ITEMS__"
    body["signature"] = request.get("signature", sig)
    body.update(request.get("extra", {}))
    for key in request.get("omit", []):
        body.pop(key, None)
    text = json.dumps(body, ensure_ascii=False)
    if "items_text" in request and path == "/mobile-sync":
        text = text.replace('"__ITEMS__"', request["items_text"], 1)
    return text.encode("utf-8")


def send(request):
    started = time.monotonic()
    answer = exchange(request)
    answer["seconds"] = round(time.monotonic() - started, 4)
    return answer


def exchange(request):
    source = (request["source"], 0) if "source" in request else None
    connection = http.client.HTTPConnection(request["host"], request["port"], timeout=20, source_address=source)
    try:
        if request.get("method") == "GET":
            connection.request("GET", request["path"])
        else:
            connection.request("POST", request["path"], body=build(request),
                               headers={"Content-Type": request.get("content_type", "application/json")})
        response = connection.getresponse()
        return {"status": response.status, "body": response.read().decode("utf-8", "replace")}
    except OSError as error:
        return {"status": 0, "body": type(error).__name__}
    finally:
        connection.close()


def main():
    if len(sys.argv) > 1:
        with open(sys.argv[1], encoding="utf-8") as source:
            requests = json.load(source)
    else:
        requests = json.load(sys.stdin)
    answers = [None] * len(requests)
    if requests and requests[0].get("parallel"):
        barrier = threading.Barrier(len(requests))

        def run(i):
            barrier.wait()
            answers[i] = send(requests[i])

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(requests))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    else:
        answers = [send(r) for r in requests]
    json.dump(answers, sys.stdout)


if __name__ == "__main__":
    main()
