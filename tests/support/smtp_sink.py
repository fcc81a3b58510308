"""A real SMTP server for the mail tests.

Usage: /usr/bin/python3 smtp_sink.py FOLDER

Listens on a free port of 127.0.0.1 and prints that port on a line of its
own once it takes connections. Every message it accepts becomes two files
in FOLDER, numbered from 1 in the order the messages came: N.envelope (the
MAIL FROM address, then each RCPT TO address, one a line) and N.eml (the
message as the server received it: CR LF line ends, transparency dots
removed). N.eml is renamed into place after N.envelope is whole, so a
reader that finds N.eml finds both complete. The server ends when its
standard input closes.
"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class KeepMessages:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def _write(self, name, data):
        temporary = os.path.join(self.folder, name + ".part")
        with open(temporary, "wb") as f:
            f.write(data)
        os.rename(temporary, os.path.join(self.folder, name))

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        lines = [envelope.mail_from] + list(envelope.rcpt_tos)
        self._write(f"{self.count}.envelope", "".join(line + "\n" for line in lines).encode())
        self._write(f"{self.count}.eml", envelope.original_content)
        return "250 Message accepted"


async def serve(folder):
    loop = asyncio.get_running_loop()
    handler = KeepMessages(folder)
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="sink.test", loop=loop), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await loop.run_in_executor(None, sys.stdin.buffer.read)
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    asyncio.run(serve(sys.argv[1]))
