#!/usr/bin/env python3
"""Captures SNMP datagrams between a client and a real agent.

  capture.py NAME AGENT_IP CLIENT_COMMAND...

Listens on 127.0.0.6:161, runs CLIENT_COMMAND (in which the word RELAY is
replaced by 127.0.0.6), forwards every datagram the client sends to
AGENT_IP:161 and the agent's answers back, and saves the first exchange as
NAME.request.bin and NAME.response.bin in the current directory (further
exchanges as NAME.2.request.bin, ...). Run it as root: it binds port 161.
"""
import select
import socket
import subprocess
import sys

RELAY = "127.0.0.6"


def main():
    name, agent = sys.argv[1], sys.argv[2]
    command = [RELAY if a == "RELAY" else a for a in sys.argv[3:]]
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    front.bind((RELAY, 161))
    back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    back.connect((agent, 161))
    client = subprocess.Popen(command)
    client_addr = None
    exchange = 0
    while client.poll() is None:
        ready, _, _ = select.select([front, back], [], [], 0.1)
        for s in ready:
            data, addr = s.recvfrom(65535)
            if s is front:
                client_addr = addr
                exchange += 1
                save(name, exchange, "request", data)
                back.send(data)
            elif client_addr is not None:
                save(name, exchange, "response", data)
                front.sendto(data, client_addr)
    sys.exit(client.returncode)


def save(name, exchange, kind, data):
    stem = name if exchange == 1 else f"{name}.{exchange}"
    with open(f"{stem}.{kind}.bin", "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
