"""The real program under a heavy, misbehaving service: a hundred calls the
service reads and never answers, file commands meanwhile, then eight answers of
~15.9 MiB at once. The program (the build of fakes/build-local, whose silence
limit is short) answers the held calls with the silence failure and the large
ones with their arrays, answers an immediate command while the held calls fail,
and stays up. Three loads in a row, each in a fresh start."""
import os
import select
import subprocess
import unittest

import test_vorna

LOCAL = os.environ["VORNA_E2E_LOCAL"]
BINARY = os.path.join(LOCAL, "build", "desktop", "vorna")
PORT = os.environ.get("VORNA_E2E_SERVICE_PORT", "18443")
FAKES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakes")
ZEROS = 8_336_000

LOAD = r"""
const done = arguments[arguments.length - 1];
const invoke = window.__VORNA__.core.invoke;
const settle = (p, seen) => p.then(seen, (e) => 'err ' + e);
(async () => {
  const during = [];
  const held = [];
  for (let i = 0; i < 100; i++) {
    held.push(settle(invoke('poll_device_code', {code: 'hold'}), () => 'answered').then((outcome) => {
      if (during.length < 3) during.push(settle(invoke('get_app_version'), (v) => 'ok ' + v));
      return outcome;
    }));
  }
  const files = Promise.all(['get_claude_md', 'check_setup', 'list_custom_skills', 'get_app_version']
      .map((name) => settle(invoke(name), () => 'ok')));
  const now = await settle(invoke('get_app_version'), (v) => 'ok ' + v);
  const large = await Promise.all(Array.from({length: 8}, () => settle(invoke('poll_device_code', {code: 'large'}),
      (v) => Array.isArray(v) && v.every((x) => x === 0) ? 'zeros ' + v.length : 'other ' + typeof v)));
  const outcomes = {};
  for (const outcome of await Promise.all(held)) outcomes[outcome] = (outcomes[outcome] || 0) + 1;
  return {now, files: await files, large, held: outcomes, during: await Promise.all(during)};
})().then(done, (e) => done({failed: String(e)}));
"""


def start():
    options = test_vorna.Options()
    options.binary_location = BINARY
    options.set_capability("browserName", "Vorna")
    return test_vorna.webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)


class Load(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tls = os.path.join(LOCAL, "tls")
        cls.service = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(FAKES, "load_service.py"), PORT, os.path.join(tls, "server.pem"),
             os.path.join(tls, "server.key")], stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([cls.service.stdout], [], [], 60)
        if not ready or cls.service.stdout.readline().strip() != "ready":
            cls.service.kill()
            raise RuntimeError("the stand-in service did not start")

    @classmethod
    def tearDownClass(cls):
        cls.service.terminate()
        cls.service.wait(timeout=10)

    def test_held_calls_and_large_answers_three_times(self):
        held = f"err error sending request for url (https://localhost:{PORT}/api/auth/device/poll?code=hold)"
        for run in range(3):
            with self.subTest(run=run):
                driver = start()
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
