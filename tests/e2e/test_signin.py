"""End to end: the launcher starts on the sign-in page, a demo user signs in, and "Rester connecté" decides whether
the next start is still signed in (the session cookie lives in the persistent web profile).
"""
from __future__ import annotations

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, click, sign_in, text, wait_for  # noqa: E402


class SignIn(LauncherTestCase):
    temp_prefix = "vh-e2e-signin-"

    def signed_in_name(self, session):
        return text(session, "#sidebar-username")

    def test_start_up_shows_the_sign_in_page_and_refuses_a_wrong_password_there(self):
        alice = self.user("alice")
        with alice.launcher(self.display) as session:
            wait_for(session, "document.getElementById('login-form')", 30, "the sign-in page")
            page = session.execute(
                "return {title: document.querySelector('h1')?.textContent.trim(),"
                " remember: document.querySelector('label[for=login-remember], #login-remember + *')?.textContent.trim(),"
                " register: document.querySelector('a[href$=\"/register/\"]')?.getAttribute('href'),"
                " submit: document.getElementById('login-submit').textContent.trim()};")
            self.assertEqual(page["title"], "Connexion")
            self.assertEqual(page["remember"], "Rester connecté")
            self.assertEqual(page["register"], f"{e2e.ORIGIN}/register/")
            self.assertEqual(page["submit"], "Se connecter")
            session.page_screenshot("e2e-signin.png")

            session.type_text(session.find("#login-email"), ALICE[0])
            session.type_text(session.find("#login-password"), "not-her-password")
            click(session, "#login-submit")
            error = wait_for(session, "!document.getElementById('login-error').classList.contains('hidden') && "
                                      "document.getElementById('login-error').textContent.trim()", 20, "the error box")
            self.assertEqual(error, "Adresse e-mail ou mot de passe incorrect.")
            self.assertEqual(text(session, "#login-submit"), "Se connecter")
            self.assertEqual(session.execute("return document.getElementById('login-email').value"), ALICE[0])
            self.assertIsNone(session.execute("return document.getElementById('btn-logout')"))

    def test_staying_signed_in_keeps_the_session_across_a_restart(self):
        alice = self.user("alice")
        with alice.launcher(self.display) as session:
            sign_in(session, ALICE, remember=True)
            self.assertEqual(self.signed_in_name(session), "Alice")
        with alice.launcher(self.display) as session:
            wait_for(session, "document.getElementById('btn-logout') || document.getElementById('login-form')", 30,
                     "the first screen")
            self.assertIsNone(session.execute("return document.getElementById('login-form')"))
            self.assertEqual(self.signed_in_name(session), "Alice")
            # The library is the first view after start.
            wait_for(session, "document.getElementById('library-grid')", 20, "the library")
        self.assertTrue((alice.home / ".local/share/varnholt-launcher/cookies.sqlite").exists())

    def test_without_staying_signed_in_the_next_start_shows_the_sign_in_page(self):
        alice = self.user("alice")
        with alice.launcher(self.display) as session:
            sign_in(session, ALICE, remember=False)
            self.assertEqual(self.signed_in_name(session), "Alice")
        with alice.launcher(self.display) as session:
            wait_for(session, "document.getElementById('btn-logout') || document.getElementById('login-form')", 30,
                     "the first screen")
            self.assertIsNotNone(session.execute("return document.getElementById('login-form')"))
            self.assertIsNone(session.execute("return document.getElementById('btn-logout')"))


if __name__ == "__main__":
    e2e.main()
