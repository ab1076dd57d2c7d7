#!/usr/bin/env python3
"""Drives the catalog's gallery page in headless Chromium, as a user would.

    gallery_browser.py CATALOG_DIR SHOT_DIR

Opens CATALOG_DIR/index.html from file://, searches for the character ő
and checks the layouts listed against what index.json says types it,
searches a description, opens a layout and checks its picture is shown and
its download link names an existing vmap, then moves through the results
with the keyboard alone. Every step leaves a screenshot in SHOT_DIR. Exits
with 77 (ctest's skip) when Selenium or chromedriver is missing.
"""

import json
import os
import pathlib
import shutil
import sys
import urllib.parse

SKIP = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    # Debian's python3-selenium belongs to the system's Python; another
    # Python first on the path (a virtual environment) cannot import it.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("python3-selenium is not installed: skipped")
    sys.exit(SKIP)


def typed_by(layout, cp):
    """How index.json says `layout` types code point `cp`: 'key', 'dead',
    'compose' or None."""
    direct = {c for c, _, _ in layout["types"]}
    if cp in direct:
        return "key"
    dead = {c for c, _, _ in layout["dead"]}
    for first, second, result in layout["rules"]:
        if result == cp and first in dead and second in direct:
            return "dead"
    if "multi" in layout:
        for first, second, result in layout["rules"]:
            if result == cp and first in direct and second in direct:
                return "compose"
    return None


class Gallery:
    def __init__(self, catalog, shots):
        self.catalog = pathlib.Path(catalog).resolve()
        self.shots = pathlib.Path(shots)
        self.shots.mkdir(parents=True, exist_ok=True)
        self.step = 0
        self.failures = []
        options = webdriver.ChromeOptions()
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1000",
                    "--lang=en-US", "--allow-file-access-from-files"):
            options.add_argument(arg)
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        if chromium:
            options.binary_location = chromium
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        self.driver = webdriver.Chrome(service=Service(driver), options=options)
        # Waits end as soon as the condition holds; the bound is only there
        # so that a broken page ends the test instead of hanging it.
        self.wait = WebDriverWait(self.driver, 120)

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message)

    def shot(self, name):
        self.step += 1
        path = self.shots / ("%02d-%s.png" % (self.step, name))
        self.driver.save_screenshot(str(path))
        print("screenshot", path)

    def result_ids(self):
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#results a.result'), a => a.dataset.id);")

    def search(self, text):
        box = self.driver.find_element(By.ID, "q")
        box.clear()
        box.send_keys(text)
        # The list is rebuilt on every input event, before send_keys returns.
        return self.result_ids()

    def active_id(self):
        return self.driver.execute_script(
            "const a = document.activeElement; return a && a.dataset ? a.dataset.id || a.id : null;")

    def run(self):
        index = json.loads((self.catalog / "index.json").read_text(encoding="utf-8"))
        layouts = index["layouts"]
        self.driver.get(self.catalog.joinpath("index.html").as_uri())
        self.wait.until(lambda d: d.find_element(By.ID, "results").find_elements(By.TAG_NAME, "li"))
        self.check(len(self.result_ids()) == len(layouts),
                   "the page lists %d layouts at first, index.json %d" % (len(self.result_ids()), len(layouts)))
        self.check(self.active_id() == "q", "the search box does not have the focus at first")
        self.shot("start")

        # Which layouts type ő, and how.
        expected = {l["id"] for l in layouts if typed_by(l, ord("ő"))}
        listed = self.search("ő")
        self.check(len(expected) > 0, "index.json lists no layout that types ő")
        self.check(set(listed) == expected,
                   "ő: the page lists %d layouts, index.json answers %d (only on the page: %s; only in the index: %s)"
                   % (len(listed), len(expected), sorted(set(listed) - expected)[:5],
                      sorted(expected - set(listed))[:5]))
        self.check(len(listed) == len(set(listed)), "ő: a layout is listed twice")
        hows = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#results .how'), h => h.getAttribute('aria-label'));")
        self.check(len(hows) == len(listed) and all(hows), "ő: a result does not say how it is typed")
        self.shot("search-character")

        # A description.
        listed = self.search("German (no dead keys)")
        want = [l["id"] for l in layouts if "german (no dead keys)" in l["description"].lower()]
        self.check(listed and listed[0] in want and set(want) <= set(listed),
                   "description search: %s, expected %s first" % (listed, want))
        self.shot("search-description")

        # Opening a layout: its picture and its download.
        first = self.driver.find_element(By.CSS_SELECTOR, "#results a.result")
        first.click()
        self.wait.until(lambda d: d.execute_script(
            "const i = document.getElementById('picture'); return i && i.complete;"))
        picture = self.driver.execute_script(
            "const i = document.getElementById('picture');"
            "const r = i.getBoundingClientRect();"
            "return [i.naturalWidth, i.naturalHeight, r.width, r.height, i.alt];")
        self.check(picture[0] > 0 and picture[1] > 0, "the picture did not load: %s" % picture)
        self.check(picture[2] > 300 and picture[3] > 100, "the picture is not shown at a usable size: %s" % picture)
        self.check(len(picture[4]) > 20, "the picture has no description for a screen reader")
        href = self.driver.find_element(By.ID, "download-vmap").get_attribute("href")
        self.check(href.startswith("file://"), "the vmap link is not a file beside the page: " + href)
        path = pathlib.Path(urllib.parse.unquote(urllib.parse.urlparse(href).path))
        self.check(path.is_file() and path.read_bytes()[:4] == b"VMAP",
                   "the vmap link names no vmap file: %s" % path)
        self.check(path.resolve().is_relative_to(self.catalog), "the vmap link leaves the catalog: %s" % path)
        title = self.driver.find_element(By.ID, "detail-title").text
        self.check(title == "German (no dead keys)", "the opened layout is titled %r" % title)
        self.shot("layout-opened")

        # The keyboard alone: from the search box down the results, Enter
        # opens the one reached; the answer for the character is shown.
        box = self.driver.find_element(By.ID, "q")
        box.clear()
        box.send_keys("ő")
        listed = self.result_ids()
        box.send_keys(Keys.ARROW_DOWN)
        self.check(self.active_id() == listed[0], "Down from the search box does not reach the first result")
        active = self.driver.switch_to.active_element
        active.send_keys(Keys.ARROW_DOWN)
        active = self.driver.switch_to.active_element
        active.send_keys(Keys.ARROW_DOWN)
        self.check(self.active_id() == listed[2], "Down, Down does not reach the third result")
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_UP)
        self.check(self.active_id() == listed[1], "Up does not go back to the second result")
        self.driver.switch_to.active_element.send_keys(Keys.ENTER)
        opened = {l["id"]: l for l in layouts}[listed[1]]
        title = self.driver.find_element(By.ID, "detail-title").text
        self.check(title == (opened["description"] or opened["name"]),
                   "Enter opened %r, not %r" % (title, opened["description"]))
        answer = self.driver.find_element(By.ID, "answer").text
        self.check(answer.startswith("ő"), "the opened layout does not say how it types ő: %r" % answer)
        self.shot("keyboard")
        self.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.check(self.active_id() == "q", "Escape does not go back to the search box")

        # Nothing the page wanted was refused or missing.
        for entry in self.driver.get_log("browser"):
            if entry["level"] in ("SEVERE", "WARNING"):
                self.check(False, "browser console: %s" % entry["message"])

    def close(self):
        self.driver.quit()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if not (shutil.which("chromedriver") or os.path.exists("/usr/bin/chromedriver")):
        print("chromedriver is not installed: skipped")
        return SKIP
    gallery = Gallery(sys.argv[1], sys.argv[2])
    try:
        gallery.run()
    finally:
        gallery.close()
    if gallery.failures:
        print("%d checks failed" % len(gallery.failures))
        return 1
    print("the gallery works")
    return 0


if __name__ == "__main__":
    sys.exit(main())
