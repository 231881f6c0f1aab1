#!/usr/bin/env python3
"""vtrd's fleet page in a real browser: headless Chromium driven by Selenium against vtrd and
three simulated bars that vtrctl recorded in a device list, everything on loopback.

    fleet_page_test.py VTRSIM VTRCTL VTRD

With FLEET_PAGE_SCREENSHOT=FILE.png it also saves a picture of the page as an operator sees it
(the README's picture is made that way).
"""
import os
import subprocess
import sys
import time
import unittest

import requests
from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait
from vtrd_fleet import BOUND_S, VtrdFleet

VTRSIM, VTRCTL, VTRD = sys.argv[1:4]
TOKENS = {"viewer": ("read", "rd-7d20b4c1e9"), "ops": ("operate", "op-1f6a93c07b"),
          "root": ("admin", "ad-e2c85d71a4")}
HOSTILE = "<img src onerror=zq>"
CSP = ("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "connect-src 'self'; frame-ancestors 'none'")


class FleetPageInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fleet = VtrdFleet(VTRSIM, VTRCTL, VTRD, TOKENS)
        cls.dir = cls.fleet.dir
        cls.base = cls.fleet.base
        cls.vtrctl = cls.fleet.vtrctl
        cls.outlet_on = cls.fleet.outlet_on
        cls.browser = None
        try:
            cls.start_fleet()
            cls.start_browser()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_fleet(cls):
        fleet = cls.fleet
        # The bench bar reads 13.5 A of its model's 15 A.
        fleet.start_sim("address=127.0.0.2,model=Vtr-2U20-M,name=Rack 2",
                        "address=127.0.0.3,model=Vtr-U15,outlets=1234,current-a=13.5",
                        "address=127.0.0.4,model=Vtr-E20,name=Odd")
        # A bar that answered once, when it was added, and is gone since.
        gone = fleet.start_sim("address=127.0.0.9,model=Vtr-U20,name=Gone")
        fleet.add_bars(("Rack 2", "127.0.0.2"), ("Bench", "127.0.0.3"), (HOSTILE, "127.0.0.4"),
                       ("Gone", "127.0.0.9"))
        fleet.stop(gone)
        fleet.start_vtrd()

    @classmethod
    def start_browser(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--window-size=1280,900", "--disable-gpu",
                     "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-default-apps", "--no-proxy-server",
                     # Nothing but loopback is even looked up.
                     "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            # Chromium's sandbox refuses to run as root.
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.downloads = os.path.join(cls.dir.name, "downloads")
        os.mkdir(cls.downloads)
        service = webdriver.ChromeService(executable_path="/usr/bin/chromedriver",
                                          log_output=subprocess.DEVNULL) \
            if hasattr(webdriver, "ChromeService") else \
            webdriver.chrome.service.Service("/usr/bin/chromedriver")
        cls.browser = webdriver.Chrome(service=service, options=options)
        cls.browser.set_page_load_timeout(BOUND_S)
        cls.browser.set_script_timeout(BOUND_S)
        cls.browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": cls.downloads})

    @classmethod
    def tearDownClass(cls):
        if cls.browser is not None:
            cls.browser.quit()
        cls.fleet.close()

    # ---- the page ---------------------------------------------------------------------------

    def until(self, condition, what):
        try:
            return WebDriverWait(self.browser, BOUND_S, poll_frequency=0.1).until(
                lambda _: condition())
        except TimeoutException:
            raise AssertionError("not within %d s: %s" % (BOUND_S, what)) from None

    def css(self, selector, within=None):
        return (within or self.browser).find_elements(By.CSS_SELECTOR, selector)

    def open_page(self):
        self.browser.get(self.base + "/")
        self.browser.execute_script("sessionStorage.clear()")
        self.browser.get(self.base + "/")
        self.until(lambda: self.browser.find_element(By.ID, "token").is_displayed(),
                   "the page asks for a token")

    def sign_in(self, who):
        self.open_page()
        field = self.browser.find_element(By.ID, "token")
        field.send_keys(TOKENS[who][1] if who in TOKENS else who)
        field.send_keys(Keys.ENTER)

    def signed_in_with_bars(self, who):
        self.sign_in(who)
        self.until(lambda: len(self.cards()) == 4 and
                   sum("reachable, answered" in c.text for c in self.cards()) == 3,
                   "every bar listed, the simulated ones reachable")

    def cards(self):
        return self.css("#bars article.bar")

    def card(self, name):
        for card in self.cards():
            if self.css("h3", card)[0].text == name:
                return card
        raise AssertionError("no bar %r on the page" % name)

    def outlet_row(self, bar, k):
        return self.css('li[data-outlet="%d"]' % k, self.card(bar))[0]

    def outlet_state(self, bar, k):
        return self.css(".state", self.outlet_row(bar, k))[0].text

    # ---- cases --------------------------------------------------------------------------------

    def test_page_and_files_load_without_a_token_and_keep_to_themselves(self):
        for path, kind in (("/", "text/html"), ("/ui/fleet.js", "text/javascript"),
                           ("/ui/fleet.css", "text/css")):
            with self.subTest(path=path):
                got = requests.get(self.base + path, timeout=BOUND_S)
                self.assertEqual(got.status_code, 200)
                self.assertTrue(got.headers["Content-Type"].startswith(kind))
                self.assertEqual(got.headers["Content-Security-Policy"], CSP)
                self.assertEqual(got.headers["X-Content-Type-Options"], "nosniff")
        missing = requests.get(self.base + "/ui/nothing.js", timeout=BOUND_S)
        self.assertEqual(missing.status_code, 404)
        self.assertEqual(missing.headers["X-Content-Type-Options"], "nosniff")
        self.assertEqual(requests.post(self.base + "/", timeout=BOUND_S).status_code, 405)

    def test_wrong_token_gets_a_clear_message(self):
        self.sign_in("not-a-token")
        problem = self.browser.find_element(By.ID, "problem")
        self.until(lambda: "not accepted" in problem.text, "a message about the token")
        self.assertIn("the token is not known", problem.text)
        self.assertTrue(self.browser.find_element(By.ID, "token").is_displayed())
        self.assertIsNone(self.browser.execute_script("return sessionStorage.getItem('vtrd-token')"))

    def test_read_token_lists_the_bars_without_buttons(self):
        self.signed_in_with_bars("viewer")
        self.assertEqual(self.browser.find_element(By.ID, "who").text,
                         "Signed in as viewer (read)")
        self.assertEqual(sorted(self.css("h3", c)[0].text for c in self.cards()),
                         sorted(["Rack 2", "Bench", HOSTILE, "Gone"]))
        self.assertEqual(self.css("#bars button"), [])
        rack = self.card("Rack 2")
        self.assertIn("127.0.0.2", rack.text)
        self.assertEqual(len(self.css("li[data-outlet]", rack)), 8)
        # The token is the tab's, never in the address, and asked for once: a reload keeps it.
        self.assertNotIn(TOKENS["viewer"][1], self.browser.current_url)
        self.browser.refresh()
        self.until(lambda: len(self.cards()) == 4, "the bars again after a reload")
        self.assertFalse(self.browser.find_element(By.ID, "token").is_displayed())

    def test_bar_name_is_text_and_runs_nothing(self):
        self.signed_in_with_bars("viewer")
        self.assertEqual(self.css("h3", self.card(HOSTILE))[0].text, HOSTILE)
        self.assertEqual(self.css("img"), [])
        # Nothing refused by the page's policy, nothing missing (the 401 of a wrong token aside).
        complaints = [entry["message"] for entry in self.browser.get_log("browser")
                      if "Content Security Policy" in entry["message"] or
                      "404" in entry["message"]]
        self.assertEqual(complaints, [])

    def test_currents_against_the_models_rating_and_a_high_reading_stands_out(self):
        self.signed_in_with_bars("viewer")
        # The ratings come once vtrd has read the bars' Header sections.
        self.until(lambda: "13.5 A of 15.0 A" in self.card("Bench").text, "Bench's rating")
        bench = self.card("Bench")
        self.assertIn("high", bench.get_attribute("class").split())
        self.assertIn("reads high", bench.text)
        self.until(lambda: "Input B 0.0 A of 20.0 A" in self.card("Rack 2").text.replace("\n", " "),
                   "Rack 2's rating on both inputs")
        rack = self.card("Rack 2")
        self.assertNotIn("high", rack.get_attribute("class").split())
        self.assertNotIn("reads high", rack.text)
        self.assertRegex(rack.text.replace("\n", " "), r"Input A \d+\.\d A of 20\.0 A")
        self.assertEqual(self.browser.find_element(By.ID, "summary").text,
                         "4 bars, 1 unreachable, 1 reading high")

    def test_filter_by_name_or_address_as_you_type(self):
        self.signed_in_with_bars("viewer")
        field = self.browser.find_element(By.ID, "filter")
        for typed, shown in (("rack", ["Rack 2"]), ("127.0.0.3", ["Bench"]), ("<img", [HOSTILE]),
                             ("nothing like it", []), ("", ["Rack 2", "Bench", HOSTILE, "Gone"])):
            with self.subTest(typed=typed):
                field.send_keys(Keys.CONTROL, "a")
                field.send_keys(Keys.BACKSPACE)
                if typed:
                    field.send_keys(typed)
                visible = [self.css("h3", c)[0].text for c in self.cards() if c.is_displayed()]
                self.assertEqual(sorted(visible), sorted(shown))

    def test_operator_switches_an_outlet_and_the_page_follows_the_bars(self):
        self.signed_in_with_bars("ops")
        if self.outlet_on("Rack 2", 3):
            self.vtrctl("off", "Rack 2", "--outlets", "3", "--wait")
        self.until(lambda: self.outlet_state("Rack 2", 3) == "Off", "outlet 3 shown off")
        row = self.outlet_row("Rack 2", 3)
        self.css('button[data-action="on"]', row)[0].click()
        result = self.css(".result", row)[0]
        self.until(lambda: result.text == "Switched on.", "the result at the outlet")
        self.assertTrue(self.outlet_on("Rack 2", 3))
        self.until(lambda: self.outlet_state("Rack 2", 3) == "On", "outlet 3 shown on")
        # A change made elsewhere shows without reloading.
        self.vtrctl("on", "Bench", "--outlets", "2", "--wait")
        self.until(lambda: self.outlet_state("Bench", 2) == "On", "Bench outlet 2 shown on")
        self.vtrctl("off", "Bench", "--outlets", "2", "--wait")
        self.until(lambda: self.outlet_state("Bench", 2) == "Off", "Bench outlet 2 shown off")
        picture = os.environ.get("FLEET_PAGE_SCREENSHOT")
        if picture:
            self.browser.set_window_size(1200, 1250)
            self.browser.save_screenshot(picture)
            self.browser.set_window_size(1280, 900)

    def test_off_asks_first_naming_bar_and_outlet_by_keyboard(self):
        self.signed_in_with_bars("ops")
        if not self.outlet_on("Bench", 4):
            self.vtrctl("on", "Bench", "--outlets", "4", "--wait")
        self.until(lambda: self.outlet_state("Bench", 4) == "On", "outlet 4 shown on")
        off = self.css('button[data-action="off"]', self.outlet_row("Bench", 4))[0]
        # What a screen reader says of the button, and the result it is told of.
        self.assertEqual(off.get_attribute("aria-label"), 'Off: outlet 4 "Outlet4" of Bench')
        self.assertEqual(self.css(".result", self.outlet_row("Bench", 4))[0]
                         .get_attribute("aria-live"), "polite")
        dialog = self.browser.find_element(By.ID, "confirm")
        # Escape leaves the outlet as it is.
        off.send_keys(Keys.ENTER)
        self.until(dialog.is_displayed, "the question")
        self.assertEqual(self.browser.find_element(By.ID, "confirm-text").text,
                         'Switch off outlet 4 "Outlet4" of bar "Bench"?')
        self.browser.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.until(lambda: not dialog.is_displayed(), "the question closed")
        self.assertTrue(self.outlet_on("Bench", 4))
        # Confirmed, it switches off and says so at the outlet.
        off.send_keys(Keys.ENTER)
        self.until(dialog.is_displayed, "the question again")
        self.browser.find_element(By.ID, "confirm-ok").send_keys(Keys.ENTER)
        result = self.css(".result", self.outlet_row("Bench", 4))[0]
        self.until(lambda: result.text == "Switched off.", "the result at the outlet")
        self.assertFalse(self.outlet_on("Bench", 4))

    def test_unreachable_bar_and_a_failed_reboot_say_why(self):
        self.signed_in_with_bars("ops")
        gone = self.card("Gone")
        self.assertIn("unreachable", gone.get_attribute("class").split())
        self.assertIn("127.0.0.9", gone.text)
        self.assertIn("unreachable, never answered", gone.text)
        self.assertEqual(self.css("li[data-outlet]", gone), [])
        self.css('button[data-action="reboot"]', gone)[0].click()
        self.until(self.browser.find_element(By.ID, "confirm").is_displayed, "the question")
        self.assertEqual(self.browser.find_element(By.ID, "confirm-text").text,
                         'Reboot bar "Gone"?')
        self.browser.find_element(By.ID, "confirm-ok").click()
        result = self.css(".bar-actions .result", gone)[0]
        self.until(lambda: result.text.startswith("Failed ("), "the failure at the bar")
        self.assertRegex(result.text, r"^Failed \((timeout|connection)\): Gone: ")
        # Operators get no configuration downloads.
        self.assertEqual(self.css('button[data-action="configuration"]'), [])

    def test_admin_downloads_the_configuration_vtrctl_would(self):
        self.signed_in_with_bars("root")
        self.css('button[data-action="configuration"]', self.card("Rack 2"))[0].click()
        result = self.css(".bar-actions .result", self.card("Rack 2"))[0]
        self.until(lambda: result.text.startswith("Configuration saved as"), "the download")
        name = result.text[len("Configuration saved as "):-1]
        self.assertTrue(name.endswith(".vtrcfg"), name)
        saved = os.path.join(self.downloads, name)
        self.until(lambda: os.path.exists(saved), "the file in the downloads folder")
        expected = os.path.join(self.dir.name, "expected.vtrcfg")
        self.vtrctl("download", "Rack 2", "-o", expected, "--force")
        with open(saved, "rb") as got, open(expected, "rb") as want:
            self.until(lambda: os.path.getsize(saved) == os.path.getsize(expected),
                       "the whole file written")
            self.assertEqual(got.read(), want.read())

    def test_usable_at_phone_width(self):
        self.browser.set_window_size(390, 844)
        try:
            self.signed_in_with_bars("ops")
            width = self.browser.execute_script(
                "return [document.documentElement.scrollWidth, window.innerWidth]")
            self.assertLessEqual(width[0], width[1])
            on = self.css('button[data-action="on"]', self.outlet_row("Rack 2", 1))[0]
            self.assertTrue(on.is_displayed())
        finally:
            self.browser.set_window_size(1280, 900)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
