"""End to end: the store. "Voir sur le site" and a purchase open the system browser through the platform layer
(a recording xdg-open) while the page stays where it is; claiming a free item turns its card into "Déjà possédé".
"""
from __future__ import annotations

import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, click, open_view, sign_in, text, wait_for  # noqa: E402
from harness import wait_until  # noqa: E402

PIXEL_FORGE, STARLIGHT = 3, 4  # free and paid, both available, neither owned by Alice at start


class Store(LauncherTestCase):
    temp_prefix = "vh-e2e-store-"

    def open_store(self, session):
        sign_in(session, ALICE)
        open_view(session, "store")
        wait_for(session, "document.getElementById('store-grid') && document.getElementById('btn-view-1')", 30,
                 "the store's cards")

    def assert_page_stayed(self, session):
        self.assertEqual(session.url(), "app://main/index.html")
        self.assertTrue(session.execute("return !!document.getElementById('store-grid')"))

    def test_view_on_site_and_a_purchase_open_the_system_browser_and_the_page_stays(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            self.open_store(session)
            click(session, f"#btn-view-{PIXEL_FORGE}")
            wait_until(alice.opened, 10, "xdg-open for the item's page")
            self.assertEqual(alice.opened(), [f"{e2e.ORIGIN}/game/{PIXEL_FORGE}/"])
            self.assert_page_stayed(session)

            self.assertEqual(text(session, f"#btn-buy-{STARLIGHT}"), "Acheter maintenant")
            click(session, f"#btn-buy-{STARLIGHT}")
            wait_until(lambda: len(alice.opened()) == 2, 20, "xdg-open for the checkout page")
            checkout = alice.opened()[1]
            self.assertRegex(checkout, "^" + re.escape(e2e.ORIGIN) + r"/checkout/[^/]+/$")
            # The busy dialog closes a second after the browser was asked; the store is unchanged.
            wait_for(session, "!document.getElementById('loading-modal')", 10, "the busy dialog to close")
            self.assert_page_stayed(session)
            self.assertEqual(text(session, f"#btn-buy-{STARLIGHT}"), "Acheter maintenant")

    def test_claiming_a_free_item_turns_its_card_into_deja_possede(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            self.open_store(session)
            session.page_screenshot("e2e-store.png")
            self.assertEqual(text(session, f"#btn-buy-{PIXEL_FORGE}"), "Ajouter à la bibliothèque")
            click(session, f"#btn-buy-{PIXEL_FORGE}")
            wait_until(lambda: text(session, f"#store-action-{PIXEL_FORGE}") == "Déjà possédé Voir sur le site", 20,
                       "the card to show the item as owned")
            self.assertIsNone(session.execute(f"return document.getElementById('btn-buy-{PIXEL_FORGE}')"))
            self.assertEqual(alice.opened(), [])
            wait_for(session, "!document.getElementById('loading-modal')", 10, "the busy dialog to close")
            # The library now holds it too.
            open_view(session, "library")
            wait_for(session, f"document.getElementById('game-status-container-{PIXEL_FORGE}')", 30,
                     "Pixel Forge in the library")


if __name__ == "__main__":
    e2e.main()
