#!/usr/bin/env python3
"""Probe load for an exporter: GET /probe for every target, at a fixed rate.

    load_driver.py --base http://127.0.0.1:9163/probe?module=status \
        --targets targets.txt --rate 200 --concurrency 64 --rounds 3 \
        --up '^tallyjet_up 1$'

Each round asks for every target once, in file order; probe n starts at
n / rate seconds from the first, and at most --concurrency are in flight
(a probe that finds no free place waits for one, so the rate is an upper
bound). A probe succeeds when the answer is HTTP 200 and its body matches
the --up pattern (a multi-line regular expression). Prints one JSON object:
probes, succeeded, failed, wall seconds, connections opened, and the latency
quantiles of the successful probes. Uses only the standard library and
HTTP/1.1 with persistent connections, the way Prometheus scrapes an exporter
(over TLS when the base is https://, trusting --cafile's authority; with
--basic-auth USER:PASSWORD in every request's Authorization header):
a probe takes an idle connection or opens one (so at most --concurrency are
open), and gives it back when the answer allows. A reused connection that
the exporter closed while idle is replaced once, by a new connection.
"""
import argparse
import asyncio
import base64
import json
import re
import ssl
import sys
import time
from urllib.parse import urlsplit


class Connections:
    """Idle persistent connections to one exporter."""

    def __init__(self, host, port, tls):
        self.host, self.port, self.tls = host, port, tls
        self.idle = []
        self.opened = 0

    async def take(self, timeout, fresh=False):
        if self.idle and not fresh:
            return self.idle.pop(), True
        self.opened += 1
        conn = await asyncio.wait_for(
            asyncio.open_connection(self.host, self.port, ssl=self.tls), timeout)
        return conn, False

    def give_back(self, conn):
        self.idle.append(conn)


async def read_answer(reader):
    """Reads one HTTP/1.1 answer; returns (status, body, reusable)."""
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ", 2)
    status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip().lower()
    reusable = headers.get("connection") != "close"
    if headers.get("transfer-encoding") == "chunked":
        body = bytearray()
        while True:
            size = int((await reader.readuntil(b"\r\n")).split(b";")[0], 16)
            chunk = await reader.readexactly(size + 2)
            if size == 0:
                break
            body += chunk[:-2]
    elif "content-length" in headers:
        body = await reader.readexactly(int(headers["content-length"]))
    else:
        body = await reader.read(-1)
        reusable = False
    return status, bytes(body), reusable


async def probe(connections, host, port, path, timeout, authorization):
    """Returns (HTTP status, body) or (0, error text)."""
    request = f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\n{authorization}\r\n".encode()
    for attempt in range(2):
        try:
            # The retry opens a connection: the other idle ones may be
            # closed too.
            (reader, writer), reused = await connections.take(timeout, fresh=attempt > 0)
        except (OSError, asyncio.TimeoutError) as e:
            return 0, repr(e)
        try:
            writer.write(request)
            await writer.drain()
            status, body, reusable = await asyncio.wait_for(read_answer(reader), timeout)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError,
                asyncio.LimitOverrunError, ValueError) as e:
            writer.close()
            # Over TLS the close can surface as the TLS layer's error.
            if reused and isinstance(e, (ConnectionError, asyncio.IncompleteReadError,
                                         ssl.SSLError)):
                continue
            return 0, repr(e)
        if reusable:
            connections.give_back((reader, writer))
        else:
            writer.close()
        return status, body.decode("utf-8", "replace")
    return 0, "closed twice"


def quantile(sorted_values, q):
    if not sorted_values:
        return None
    return sorted_values[min(len(sorted_values) - 1, int(q * len(sorted_values)))]


async def run(args):
    base = urlsplit(args.base)
    tls = None
    if base.scheme == "https":
        tls = ssl.create_default_context(cafile=args.cafile)
    host, port = base.hostname, base.port or (443 if tls else 80)
    path = base.path + ("?" + base.query + "&" if base.query else "?")
    with open(args.targets) as f:
        targets = [line.strip() for line in f if line.strip()]
    up = re.compile(args.up, re.M)
    places = asyncio.Semaphore(args.concurrency)
    connections = Connections(host, port, tls)
    authorization = ""
    if args.basic_auth:
        token = base64.b64encode(args.basic_auth.encode()).decode()
        authorization = f"Authorization: Basic {token}\r\n"
    latencies, failures = [], []

    async def one(target):
        async with places:
            start = time.monotonic()
            status, body = await probe(connections, host, port,
                                       path + "target=" + target, args.timeout,
                                       authorization)
            elapsed = time.monotonic() - start
        if status == 200 and up.search(body):
            latencies.append(elapsed)
        else:
            # A status of 0 is no answer at all; the body says why.
            failures.append(f"{target}: HTTP {status}" +
                            (f" ({body})" if status == 0 else ""))

    t0 = time.monotonic()
    tasks = []
    n = 0
    for _ in range(args.rounds):
        for target in targets:
            delay = t0 + n / args.rate - time.monotonic()
            if delay > 0:
                await asyncio.sleep(delay)
            tasks.append(asyncio.create_task(one(target)))
            n += 1
    await asyncio.gather(*tasks)
    wall = time.monotonic() - t0
    for _, writer in connections.idle:
        writer.close()
    latencies.sort()
    return {
        "probes": n,
        "succeeded": len(latencies),
        "failed": len(failures),
        "first_failures": failures[:5],
        "wall_seconds": round(wall, 3),
        "connections": connections.opened,
        "p50_seconds": quantile(latencies, 0.5),
        "p99_seconds": quantile(latencies, 0.99),
    }


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--base", required=True,
                   help="probe URL without the target, e.g. http://H:P/probe?module=m")
    p.add_argument("--cafile", help="the authority an https:// base's certificate is from")
    p.add_argument("--basic-auth", help="USER:PASSWORD sent with every probe")
    p.add_argument("--targets", required=True, help="file, one target a line")
    p.add_argument("--rate", type=float, default=100, help="probes started per second")
    p.add_argument("--concurrency", type=int, default=64, help="probes in flight at most")
    p.add_argument("--rounds", type=int, default=1, help="times every target is probed")
    p.add_argument("--up", required=True, help="pattern a successful body matches")
    p.add_argument("--timeout", type=float, default=30, help="seconds per probe")
    args = p.parse_args()
    if args.rate <= 0 or args.concurrency < 1 or args.rounds < 1:
        sys.exit("load_driver: --rate, --concurrency and --rounds must be positive")
    print(json.dumps(asyncio.run(run(args))))


if __name__ == "__main__":
    main()
