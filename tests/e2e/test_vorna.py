"""The real program in a real window, driven through WebKitWebDriver."""
import os
import select
import subprocess
import time
import unittest

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

BINARY = os.environ["VORNA_BINARY"]
OUT = os.environ["VORNA_E2E_OUT"]
SERVICE_ORIGIN = os.environ.get("VORNA_SERVICE_ORIGIN", "")


def start(*args, binary=BINARY):
    """Starts one `vorna` process (its only argument a deep link, if any)."""
    options = Options()
    options.binary_location = binary
    # The program reports its product name to the automation session.
    options.set_capability("browserName", "Vorna")
    for arg in args:
        options.add_argument(arg)
    return webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)


def start_service(script, *args, wait=60):
    """Starts a stand-in service (a script of fakes/) and waits for its "ready"."""
    fakes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakes")
    service = subprocess.Popen(["/usr/bin/python3", os.path.join(fakes, script), *args],
                               stdout=subprocess.PIPE, text=True)
    ready, _, _ = select.select([service.stdout], [], [], wait)
    if not ready or service.stdout.readline().strip() != "ready":
        service.kill()
        raise RuntimeError("the stand-in service did not start")
    return service


def stop_service(service):
    service.terminate()
    service.wait(timeout=10)


def program_pids():
    """Process ids of the running `vorna` programs of this build."""
    pids = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == os.path.realpath(BINARY):
                    pids.add(int(entry))
            except OSError:
                pass
    return pids


def invoke(driver, name, args=None):
    """Calls a command through the page-side API; answers ("ok", value) or ("err", text)."""
    return tuple(driver.execute_async_script(
        """
        const [name, args, done] = arguments;
        window.__VORNA__.core.invoke(name, args).then(
          (value) => done(['ok', value]), (error) => done(['err', String(error)]));
        """, name, args or {}))


class Vorna(unittest.TestCase):
    def setUp(self):
        self.drivers = []

    def tearDown(self):
        for driver in self.drivers:
            driver.quit()

    def open(self, *args):
        driver = start(*args)
        self.drivers.append(driver)
        return driver

    def test_window_page_and_commands(self):
        driver = self.open()
        self.assertEqual(len(driver.window_handles), 1)
        self.assertEqual(driver.title, "Vorna")
        rect = driver.get_window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1100, 750))
        self.assertTrue(driver.current_url.startswith("app://localhost/"), driver.current_url)
        # The page of src/ booted: its setup screen is there.
        self.assertTrue(driver.find_element("id", "setup-screen").is_displayed())

        self.assertEqual(invoke(driver, "get_app_version"), ("ok", "0.5.4"))
        self.assertEqual(invoke(driver, "no_such_command"), ("err", "Command no_such_command not found"))
        self.assertEqual(invoke(driver, "plugin:shell|execute", {"program": "sh", "args": []}),
                         ("err", "Command plugin:shell|execute not allowed by ACL"))
        self.assertEqual(invoke(driver, "plugin:tray|new", {}), ("err", "plugin tray not found"))
        self.assertEqual(driver.execute_script("return window.__VORNA__.app.serviceOrigin"), SERVICE_ORIGIN)

        path = os.path.join(OUT, "vorna.png")
        self.assertTrue(driver.save_screenshot(path))
        self.assertGreater(os.path.getsize(path), 10000)

    def test_each_start_is_its_own_process_with_its_own_deep_link(self):
        plain = self.open()
        linked = self.open("VORNA://generate-article?websiteId=w1&query=best+crm")
        # Both windows answer at once: two processes, each with its own queue.
        self.assertEqual(invoke(plain, "take_pending_deep_links"), ("ok", []))
        self.assertEqual(invoke(linked, "take_pending_deep_links"), ("ok", [{
            "action": "generate-article",
            "params": {"query": "best crm", "websiteId": "w1"},
            "url": "vorna://generate-article?websiteId=w1&query=best+crm",
        }]))
        self.assertEqual(invoke(linked, "take_pending_deep_links"), ("ok", []))
        # A link reported later through the event facility reaches intake too, and
        # the page hears deep-link-signal; a malformed report is dropped whole.
        self.assertEqual(plain.execute_async_script(
            """
            const done = arguments[0];
            const api = window.__VORNA__;
            api.event.listen('deep-link-signal', (e) => done(e.payload === null ? 'signal' : 'payload?'))
              .then(() => api.event.emit('deep-link://new-url', ['vorna://nothing-else', 42]))
              .then(() => api.event.emit('deep-link://new-url', ['vorna://rewrite-page?pageUrl=x']));
            """), "signal")
        self.assertEqual(invoke(plain, "take_pending_deep_links"), ("ok", [{
            "action": "rewrite-page", "params": {"pageUrl": "x"}, "url": "vorna://rewrite-page?pageUrl=x"}]))

    def test_closing_the_window_ends_the_process(self):
        before = program_pids()
        driver = self.open()
        started = program_pids() - before
        self.assertEqual(len(started), 1)
        # A command task still running does not keep the process alive.
        driver.execute_script("window.__VORNA__.core.invoke('check_channel_ready', {port: 9})")
        driver.close()
        pid = started.pop()
        while os.path.exists(f"/proc/{pid}") and not open(f"/proc/{pid}/stat").read().split()[2] == "Z":
            time.sleep(0.05)

    def test_a_shell_that_cannot_start_ends_with_status_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([BINARY], env=env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 101)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)


if __name__ == "__main__":
    unittest.main()
