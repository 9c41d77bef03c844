"""End to end: the sign-in page's registration link and links in chat messages open in the system browser (a
recording xdg-open), never in the web view; a chat link with another scheme is not a link at all.
"""
from __future__ import annotations

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, click, open_view, sign_in, wait_for  # noqa: E402
from harness import wait_until  # noqa: E402


class LinksOpenInTheSystemBrowser(LauncherTestCase):
    temp_prefix = "vh-e2e-links-"

    def test_the_registration_link_opens_in_the_system_browser(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            wait_for(session, "document.getElementById('login-form')", 30, "the sign-in page")
            click(session, "a[href$='/register/']")
            wait_until(alice.opened, 10, "xdg-open")
            time.sleep(0.5)
            self.assertEqual(alice.opened(), [f"{e2e.ORIGIN}/register/"])
            self.assertEqual(session.url(), "app://main/index.html")
            self.assertTrue(session.execute("return !!document.getElementById('login-form')"))

    def test_a_link_in_a_chat_message_opens_in_the_system_browser(self):
        alice = self.user()
        address = "https://example.test/guide?page=2&lang=fr"
        with alice.launcher(self.display) as session:
            sign_in(session, ALICE)
            open_view(session, "social")
            wait_for(session, "document.querySelector('#channel-list [data-channel-id=\"101\"]')", 30, "the channels")
            click(session, "#channel-list [data-channel-id=\"101\"]")
            wait_for(session, "document.querySelector('#message-container [data-message-id]')", 20, "the history")
            session.type_text(session.find("#chat-input"),
                              f"Lisez [le guide]({address}) mais pas [ceci](file:///etc/passwd)\ue007")
            link = "#message-container a[href='https://example.test/guide?page=2&lang=fr']"
            wait_for(session, f"document.querySelector({link!r})", 20, "the link in the conversation")
            self.assertFalse(session.execute("return !!document.querySelector('#message-container a[href^=\"file:\"]')"))
            self.assertTrue(session.execute(
                "return document.getElementById('message-container').textContent.includes('[ceci](file:///etc/passwd)')"))
            click(session, link)
            wait_until(alice.opened, 10, "xdg-open")
            time.sleep(0.5)
            self.assertEqual(alice.opened(), [address])
            self.assertEqual(session.url(), "app://main/index.html")
            self.assertTrue(session.execute("return !!document.getElementById('message-container')"))


if __name__ == "__main__":
    e2e.main()
