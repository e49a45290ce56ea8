#!/usr/bin/env python3
"""Sends one mail with Python's smtplib, the way a script or an appliance does.

Usage: smtp_send.py PORT FROM SUBJECT BODY MESSAGE-ID RECIPIENT...

The mail goes to 127.0.0.1:PORT in one transaction (EHLO, MAIL, a RCPT per recipient, DATA).
Prints one line per recipient the server refused ("refused ADDRESS CODE"), then "sent" once the
message was taken; exits 0 then. Every recipient refused: their lines and exit status 1; the
message refused after DATA: "data CODE" and exit status 2; any other failure: exit status 3.
"""
import smtplib
import sys
from email.message import EmailMessage


def main(argv):
    if len(argv) < 7:
        print(__doc__.strip(), file=sys.stderr)
        return 3
    port, sender, subject, body, message_id = argv[1:6]
    recipients = argv[6:]
    message = EmailMessage()
    message["From"] = sender
    message["To"] = ", ".join(recipients)
    message["Subject"] = subject
    message["Message-ID"] = message_id
    message.set_content(body)
    try:
        with smtplib.SMTP("127.0.0.1", int(port), timeout=30) as client:
            refused = client.send_message(message, sender, recipients)
    except smtplib.SMTPRecipientsRefused as error:
        for address, (code, _) in error.recipients.items():
            print("refused", address, code)
        return 1
    except smtplib.SMTPDataError as error:
        print("data", error.smtp_code)
        return 2
    except (OSError, smtplib.SMTPException) as error:
        print("failed:", error, file=sys.stderr)
        return 3
    for address, (code, _) in refused.items():
        print("refused", address, code)
    print("sent")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
