#!/usr/bin/python3
"""A link with a delay, for benchmarks: listens on a local port and forwards
every connection to a target, each chunk in each direction passed on a fixed
time after it arrived, in order (half the round trip each way). The kernel's
netem would do this, but it is not available everywhere.

    delay_line.py PORT_FILE TARGET_PORT [ROUND_TRIP_MS]   (default 20 ms)

Writes the port it listens on to PORT_FILE.
"""
import asyncio
import sys
import time


async def pump(reader, writer, one_way):
    """Reads chunks as they come and writes each one one_way seconds later."""
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, chunk = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if chunk is None:
                writer.close()
                return
            writer.write(chunk)
            await writer.drain()

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            chunk = await reader.read(65536)
            queue.put_nowait((time.monotonic() + one_way, chunk or None))
            if not chunk:
                break
        await sender
    except (ConnectionError, asyncio.CancelledError):
        sender.cancel()
        writer.close()


async def main():
    port_file, target = sys.argv[1], int(sys.argv[2])
    one_way = (float(sys.argv[3]) if len(sys.argv) > 3 else 20.0) / 2000.0

    async def connect(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, one_way),
                             pump(server_reader, client_writer, one_way),
                             return_exceptions=True)

    server = await asyncio.start_server(connect, "127.0.0.1", 0)
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.sockets[0].getsockname()[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    async with server:
        await server.serve_forever()


asyncio.run(main())
