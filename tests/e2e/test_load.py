"""The real program under a heavy, misbehaving service: a hundred calls the
service reads and never answers, file commands meanwhile, then eight answers of
~15.9 MiB at once. The program (the build's variant for a local service, whose
silence limit is short) answers the held calls with the silence failure and the
large ones with their arrays, answers an immediate command while the held calls
fail, and stays up. Three loads in a row, each in a fresh start."""
import os
import unittest

import test_vorna

LOCAL = os.environ["VORNA_E2E_LOCAL"]
BINARY = os.environ["VORNA_E2E_LOCAL_BINARY"]
PORT = os.environ.get("VORNA_E2E_SERVICE_PORT", "18443")
ZEROS = 8_336_000

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The load of the window tests (the body of an async function), run here as an
# asynchronous WebDriver script.
with open(os.path.join(ROOT, "desktop", "tests", "shell", "gtk", "load.js"), encoding="utf-8") as f:
    LOAD = ("const done = arguments[arguments.length - 1];\n(async () => {\n" + f.read() +
            "})().then(done, (e) => done({failed: String(e)}));\n")


class Load(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tls = os.path.join(LOCAL, "tls")
        cls.service = test_vorna.start_service("load_service.py", PORT, os.path.join(tls, "server.pem"),
                                               os.path.join(tls, "server.key"))

    @classmethod
    def tearDownClass(cls):
        test_vorna.stop_service(cls.service)

    def test_held_calls_and_large_answers_three_times(self):
        held = f"err error sending request for url (https://localhost:{PORT}/api/auth/device/poll?code=hold)"
        for run in range(3):
            with self.subTest(run=run):
                driver = test_vorna.start(binary=BINARY)
                try:
                    driver.set_script_timeout(600)
                    got = driver.execute_async_script(LOAD)
                    self.assertEqual(got.get("now"), "ok 0.5.4", got)
                    self.assertEqual(got["files"], ["ok"] * 4)
                    self.assertEqual(got["large"], [f"zeros {ZEROS}"] * 8)
                    self.assertEqual(got["held"], {held: 100})
                    self.assertEqual(got["during"], ["ok 0.5.4"] * 3)
                    # Still there, still answering.
                    self.assertEqual(test_vorna.invoke(driver, "get_app_version"), ("ok", "0.5.4"))
                finally:
                    driver.quit()


if __name__ == "__main__":
    unittest.main()
