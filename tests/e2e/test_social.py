"""End to end: two launchers (two homes, two web profiles) signed in as Alice and Bob talk live through the
stand-in's hub: a channel message, a private message, and a presence change seen by the other.
"""
from __future__ import annotations

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, BOB, Standin, User, click, open_view, sign_in, text, wait_for  # noqa: E402
from harness import Display  # noqa: E402

GUILD, GENERAL = 101, 101  # "Les Veilleurs de Varnholt", its channel "général": both are members
ALICE_ID, BOB_ID = 1, 2

ROWS_WITH = ("return Array.from(document.querySelectorAll('#message-container [data-message-id]'))"
             ".filter((row) => row.textContent.includes(arguments[0])).length;")


class Social(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = e2e.temp_root("vh-e2e-social-")
        root = Path(cls.temp.name)
        cls.standin = Standin(root / "standin").__enter__()
        cls.display = Display(1280, 800).__enter__()
        cls.sessions = []
        try:
            for account, name in ((ALICE, "alice"), (BOB, "bob")):
                session = User(root, name).launcher(cls.display).__enter__()
                cls.sessions.append(session)
                sign_in(session, account)
                open_view(session, "social")
            cls.alice, cls.bob = cls.sessions
            for session in cls.sessions:
                wait_for(session, f"document.querySelector('#guild-list [data-guild-id=\"{GUILD}\"]') && "
                                  f"document.querySelector('#member-list [data-user-id]')", 30, "the social screen")
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for session in cls.sessions:
            session.quit()
        cls.display.__exit__(None, None, None)
        cls.standin.__exit__(None, None, None)
        cls.temp.cleanup()

    def open_general(self, session):
        click(session, f"#channel-list [data-channel-id=\"{GENERAL}\"]")
        wait_for(session, "document.getElementById('current-channel-name').textContent.toLowerCase()"
                          ".includes('général') && document.querySelector('#message-container [data-message-id]')",
                 20, "the channel's history")

    def send(self, session, message: str):
        session.type_text(session.find("#chat-input"), message + "\ue007")  # Enter sends

    def rows_with(self, session, message: str) -> int:
        return session.execute(ROWS_WITH, message)

    def test_a_channel_message_reaches_the_other_launcher_live_and_shows_once_for_the_sender(self):
        for session in (self.alice, self.bob):
            self.open_general(session)
        message = f"Rendez-vous au hangar 7 ({time.monotonic_ns()})"
        self.send(self.alice, message)
        wait_for(self.bob, f"document.getElementById('message-container').textContent.includes({message!r})", 20,
                 "Alice's message on Bob's screen")
        self.assertEqual(self.rows_with(self.bob, message), 1)
        wait_for(self.alice, f"document.getElementById('message-container').textContent.includes({message!r})", 20,
                 "the message on Alice's screen")
        time.sleep(1.0)  # the sender's own live copy has arrived by now and must not add a second row
        self.assertEqual(self.rows_with(self.alice, message), 1)
        self.assertEqual(self.alice.execute("return document.getElementById('chat-input').value"), "")

        reply = f"Bien reçu, j'arrive ({time.monotonic_ns()})"
        self.send(self.bob, reply)
        wait_for(self.alice, f"document.getElementById('message-container').textContent.includes({reply!r})", 20,
                 "Bob's reply on Alice's screen")
        self.bob.page_screenshot("e2e-social.png")

    def test_a_private_message_reaches_the_partner_live(self):
        for session, partner, name in ((self.alice, BOB_ID, "Bob"), (self.bob, ALICE_ID, "Alice")):
            click(session, "#btn-friends-panel")
            wait_for(session, f"document.querySelector('[data-friend-id=\"{partner}\"] [data-role=dm]')", 20,
                     "the partner's friend card")
            click(session, f"[data-friend-id=\"{partner}\"] [data-role=dm]")
            wait_for(session, f"document.getElementById('current-channel-name').textContent.toUpperCase()"
                              f".includes('@{name.upper()}')", 20, "the private conversation")
        message = f"Juste entre nous ({time.monotonic_ns()})"
        self.send(self.bob, message)
        wait_for(self.alice, f"document.getElementById('message-container').textContent.includes({message!r})", 20,
                 "Bob's private message on Alice's screen")
        self.assertEqual(self.rows_with(self.alice, message), 1)

    def test_a_presence_change_is_seen_by_the_other(self):
        group_of_alice = (
            f"(() => {{ const row = document.querySelector('#member-list [data-user-id=\"{ALICE_ID}\"]');"
            " if (!row) return null;"
            " let node = row; while ((node = node.previousElementSibling)) {"
            "   if (node.classList.contains('member-group-heading')) return node.textContent.trim(); }"
            " return null; })()")
        wait_for(self.bob, f"({group_of_alice} || '').startsWith('Active.Nodes')", 20, "Alice among the active")

        def switch_presence():
            click(self.alice, "#header-avatar-container")
            wait_for(self.alice, "document.querySelector('#profile-menu [data-action=status]')", 10, "the profile menu")
            click(self.alice, "#profile-menu [data-action=status]")
            click(self.alice, "#header-avatar-container")  # closes the menu
            wait_for(self.alice, "!document.getElementById('profile-menu')", 10, "the menu to close")

        switch_presence()  # online -> offline ("Invisible")
        wait_for(self.bob, f"({group_of_alice} || '').startsWith('Standby.Nodes')", 20,
                 "Alice among the offline members on Bob's screen")
        switch_presence()  # back online
        wait_for(self.bob, f"({group_of_alice} || '').startsWith('Active.Nodes')", 20,
                 "Alice among the active members again")


if __name__ == "__main__":
    e2e.main()
