"""The main flow of the real program in its real window, against local peers: a
stand-in for the service over HTTPS (the build's variant of the program for it),
a stand-in for the Vorna CLI's chat server and a stand-in terminal emulator."""
import json
import os
import shutil
import signal
import tempfile
import time
import unittest

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

import test_vorna

LOCAL = os.environ["VORNA_E2E_LOCAL"]
BINARY = os.environ["VORNA_E2E_LOCAL_BINARY"]
PORT = os.environ.get("VORNA_E2E_SERVICE_PORT", "18443")
OUT = os.environ["VORNA_E2E_OUT"]
FAKES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakes")
KEY = "vk_e2e_0123456789"
WAIT = 90  # seconds; the page polls the chat port every 2 s

HOSTILE_IMG = '<img src=x onerror="window.__pwned=1">'
HOSTILE_SCRIPT = "<script>window.__pwned=2</script>"
REPLY = ("## Plan\n"
         "**Done.** Run `vorna sync` and see [the docs](https://docs.example/x).\n"
         "- first step\n"
         "- second step\n"
         f"Literal: {HOSTILE_IMG} and {HOSTILE_SCRIPT}\n"
         "| a | b |\n|---|---|\n| <b>x</b> | \"q\" |\n"
         '[bad](javascript:window.__pwned=7) [quote](https://e.example/" onmouseover="window.__pwned=8)\n')
MESSAGE = 'hello <img src=x onerror="window.__pwned=6"> & bye'
# Code is shown as written: indentation, markers and table lines included.
CODE_LINES = ["def f(x):", "    return x * 2 * 3", "# done", "- item", "| a | b |"]
CODE_REPLY = "Run this:\n```python\n" + "\n".join(CODE_LINES) + "\n```\nThat is all.\n"

# The last code block as shown: its colours, the lines' colours and the height
# of its content against five lines.
CODE_BLOCK = """
  const blocks = document.querySelectorAll('#chat-messages .message.claude pre');
  const pre = blocks[blocks.length - 1];
  const style = getComputedStyle(pre);
  const colours = new Set();
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.data.trim()) colours.add(getComputedStyle(n.parentElement).color);
  }
  const lineHeight = parseFloat(getComputedStyle(pre.querySelector('code')).lineHeight);
  const content = pre.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
  const list = document.getElementById('chat-messages');
  return {background: style.backgroundColor, colours: Array.from(colours),
          lines: content / lineHeight, text: pre.innerText.replace(/\\n$/, ''),
          atEnd: list.scrollHeight - list.clientHeight - list.scrollTop <= 1};
"""

# The service's answers carry markup in every text the page shows.
SITE_NAME = '<img src=x onerror="window.__pwned=3">Acme'
ORG_NAME = "<script>window.__pwned=4</script>Org"
BRAND_NAME = '<b onmouseover="window.__pwned=5">Brand</b>'
UPDATE_VERSION = '9.9.9<img src=x onerror="window.__pwned=9">'
ANSWERS = {
    "/api/desktop/latest?current=0.5.4": {"updateAvailable": True, "version": UPDATE_VERSION},
    "/api/v1/websites": {"data": [{"id": "w1", "companyName": SITE_NAME, "url": "https://acme.example"}]},
    "/api/v1/account": {"data": {"organization": {"name": ORG_NAME, "plan": "pro"}, "devices": []}},
    "/api/v1/websites/w1/brand-context": {"data": {"brandName": BRAND_NAME, "tone": "plain"}},
}

# Anything the page made from outside text that could run or load something.
INJECTED = """
  const bad = [];
  document.querySelectorAll('[onerror], [onmouseover], iframe, object, embed').forEach((e) => bad.push(e.outerHTML));
  document.querySelectorAll('script').forEach((e) => { if (!e.src) bad.push(e.outerHTML); });
  document.querySelectorAll('img').forEach((e) => { if (!e.src.endsWith('/small_logo.webp') &&
    !e.src.startsWith('app://localhost/assets/')) bad.push(e.outerHTML); });
  document.querySelectorAll('a[href]').forEach((e) => { if (!/^https?:/.test(e.getAttribute('href')) &&
    !e.getAttribute('href').startsWith('#')) bad.push(e.outerHTML); });
  return {bad: bad, pwned: typeof window.__pwned};
"""


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class TestAuthority(unittest.TestCase):
    def test_only_the_local_variant_carries_the_test_ca(self):
        """The throw-away CA is compiled into the variant for the local service,
        never into the program itself, which shares every other object with it."""
        with open(os.path.join(LOCAL, "tls", "ca.pem"), "rb") as f:
            ca = f.read()
        self.assertIn(b"-----BEGIN CERTIFICATE-----", ca)
        for binary, carries in ((BINARY, True), (test_vorna.BINARY, False)):
            with self.subTest(binary=binary), open(binary, "rb") as f:
                self.assertEqual(ca in f.read(), carries)


class LocalPeers(unittest.TestCase):
    """The local peers and a home of its own for each test."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vorna-e2e-chat-")
        cls.service_log = os.path.join(cls.work, "service.log")
        answers = os.path.join(cls.work, "answers.json")
        with open(answers, "w", encoding="utf-8") as f:
            json.dump(ANSWERS, f)
        tls = os.path.join(LOCAL, "tls")
        cls.service = test_vorna.start_service("service.py", PORT, os.path.join(tls, "server.pem"),
                                               os.path.join(tls, "server.key"), answers, cls.service_log, wait=30)

    @classmethod
    def tearDownClass(cls):
        test_vorna.stop_service(cls.service)
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.saved_env = dict(os.environ)
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.work)
        os.environ.update(HOME=self.home, XDG_DATA_HOME=f"{self.home}/.local/share",
                          XDG_CACHE_HOME=f"{self.home}/.cache", XDG_CONFIG_HOME=f"{self.home}/.config")
        for folder in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
            os.makedirs(os.environ[folder])
        open(self.service_log, "w").close()
        self.driver = None

    def tearDown(self):
        if self.driver is not None:
            self.driver.quit()
        # The chat server outlives the program by design; end it and its shell here.
        for event in read_lines(os.path.join(self.home, ".vorna", "bin", "session.log")):
            if event["event"] == "start":
                try:
                    os.killpg(os.getpgid(event["pid"]), signal.SIGTERM)
                except ProcessLookupError:
                    pass
        os.environ.clear()
        os.environ.update(self.saved_env)

    def start(self, *args):
        """Starts the program (its only argument a deep link, if any)."""
        options = test_vorna.Options()
        options.binary_location = BINARY
        options.set_capability("browserName", "Vorna")
        for arg in args:
            options.add_argument(arg)
        self.driver = test_vorna.webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)
        return self.driver

    def wait(self, condition, message):
        return WebDriverWait(self.driver, WAIT, poll_frequency=0.2).until(condition, message)

    def settle(self):
        """Waits until the page's finite CSS animations have run (an element fading
        in counts as not shown until then)."""
        self.wait(lambda d: d.execute_script(
            "return document.getAnimations().every((a) => a.playState !== 'running' || "
            "a.effect.getComputedTiming().iterations === Infinity)"), "animations never ended")

    def wait_for_reply(self, selector):
        """Waits until a reply holding `selector` is shown, its typing indicator
        gone, and the chat stage has left its centred welcome layout."""
        self.wait(lambda d: d.find_elements("css selector", "#chat-messages .message.claude " + selector)
                  and not d.find_elements("css selector", "#chat-messages .typing-indicator"), "no reply shown")
        self.wait(lambda d: "centered" not in d.find_element("id", "chat-ui").get_attribute("class")
                  and "entering" not in d.find_element("id", "chat-messages").get_attribute("class"),
                  "the chat stage stayed centred")

    def text(self, element_id):
        return self.driver.execute_script("return document.getElementById(arguments[0]).textContent", element_id)

    def requests(self):
        return read_lines(self.service_log)

    def sign_in_with_cli(self):
        """A key, the stand-in CLI with its reply and a terminal: the program boots
        straight into a chat session. Answers the CLI's path."""
        os.makedirs(os.path.join(self.home, ".vorna", "bin"))
        with open(os.path.join(self.home, ".vorna", "config"), "w") as f:
            f.write(f'api_key = "{KEY}"\n')
        cli = os.path.join(self.home, ".vorna", "bin", "vorna")
        shutil.copy(os.path.join(FAKES, "vorna-cli"), cli)
        with open(os.path.join(self.home, ".vorna", "bin", "reply.md"), "w", encoding="utf-8") as f:
            f.write(REPLY)
        os.environ["PATH"] = os.path.join(FAKES, "bin") + os.pathsep + os.environ["PATH"]
        return cli


class ChatFlow(LocalPeers):
    def test_setup_screen_at_boot_without_key_or_claude(self):
        driver = self.start()
        self.wait(lambda d: self.text("claude-status-text") != "Checking...", "the setup check never finished")
        self.settle()
        self.assertFalse(driver.find_element("id", "app").is_displayed())
        self.assertFalse(driver.find_element("id", "onboarding-screen").is_displayed())
        # One card, its two steps, its buttons: (text, shown, enabled) of each, as
        # the boot leaves them for a report with neither claude nor a key.
        card = "#setup-screen > .setup-card"
        expected = {
            "img.setup-logo": ("", True, True),
            "h1": ("Welcome to Vorna", True, True),
            "#step-claude #step-claude-icon": ("1", True, True),
            "#step-claude h3": ("Claude Code", True, True),
            "#step-claude #claude-status-text": ("Not detected \u2014 install it, then click Re-check", True, True),
            "#step-claude #btn-install-claude": ("Get Claude Code", True, True),
            "#step-claude #btn-recheck-claude": ("Re-check", True, True),
            "#step-claude #check-claude": ("\u2713", False, True),
            "#step-apikey .step-number": ("2", True, True),
            "#step-apikey h3": ("Vorna Account", True, True),
            "#step-apikey #auth-status-text": ("Connect to your account", True, True),
            "#step-apikey #device-code-display": ("Enter this code in your browser to connect", False, True),
            "#step-apikey #btn-signin": ("Sign in", True, True),
            "#step-apikey #check-apikey": ("\u2713", False, True),
            "#btn-continue": ("Get Started", True, False),
            "details.manual-key > summary": ("Or paste API key manually", True, True),
            "a.help-link": ("Need help?", True, True),
        }
        seen = {}
        for selector in expected:
            element = driver.find_element("css selector", f"{card} {selector}")
            seen[selector] = (element.get_attribute("textContent").strip(), element.is_displayed(),
                              element.is_enabled())
        self.maxDiff = None
        self.assertEqual(seen, expected)
        steps = driver.find_elements("css selector", f"{card} > .setup-step")
        self.assertEqual([(s.get_attribute("id"), s.get_attribute("class")) for s in steps],
                         [("step-claude", "setup-step"), ("step-apikey", "setup-step")])
        self.assertEqual(driver.find_element("css selector", f"{card} img.setup-logo").get_attribute("alt"), "Vorna")
        # The manual key is a closed disclosure holding the empty input and Save.
        self.assertEqual(driver.execute_script(
            "const d = document.querySelector(arguments[0] + ' > details.manual-key');"
            "const i = d.querySelector('#api-key-input');"
            "return [d.open, i.value, i.placeholder, d.querySelector('button').textContent]",
            card), [False, "", "Paste your API key", "Save"])
        self.assertTrue(driver.save_screenshot(os.path.join(OUT, "setup.png")))
        # Without a key only the update check reaches the service, and it carries no key.
        self.wait(lambda d: self.requests(), "the update check never reached the service")
        self.assertEqual([(r["method"], r["path"], r["authorization"]) for r in self.requests()],
                         [("GET", "/api/desktop/latest?current=0.5.4", None)])
        self.wait(lambda d: d.find_elements("css selector", "#app-version .update-badge"), "no update badge")
        self.assertEqual(self.text("app-version"), "v0.5.4 \u2B06 v" + UPDATE_VERSION)
        self.assertEqual(driver.execute_script(INJECTED), {"bad": [], "pwned": "undefined"})

    def test_chat_flow_against_local_peers(self):
        cli = self.sign_in_with_cli()
        session_log = os.path.join(self.home, ".vorna", "bin", "session.log")

        driver = self.start()
        # Key and claude present: straight to the main screen, which starts a chat
        # session in ~/vorna through the terminal and connects to it.
        self.wait(lambda d: "hidden" not in d.find_element("id", "chat-ui").get_attribute("class"),
                  "the chat never became ready: " + repr(self.text("chat-loading-status")))
        self.assertTrue(driver.find_element("id", "app").is_displayed())
        self.assertFalse(driver.find_element("id", "setup-screen").is_displayed())
        self.assertEqual(self.text("chat-dir-label"), "vorna")
        workdir = os.path.join(self.home, "vorna")
        self.assertTrue(os.path.isdir(workdir))
        with open(os.path.join(self.home, "terminal-argv"), encoding="utf-8") as f:
            argv = f.read().split("\0")[:-1]
        self.assertEqual(argv[:5], ["-T", "Vorna Chat", "-e", "bash", "-lc"])
        self.assertEqual(len(argv), 6)
        start = read_lines(session_log)[0]
        self.assertEqual((start["event"], start["cwd"], start["argv"][0], start["argv"][1], start["argv"][3]),
                         ("start", workdir, "claude", "--port", "--no-browser"))
        self.assertTrue(8787 <= int(start["argv"][2]) < 8887, start)
        self.assertIn(f"'{cli}' claude --port {start['argv'][2]} --no-browser", argv[5])

        # Send with Enter; the reply is Markdown around hostile text.
        composer = driver.find_element("id", "chat-input")
        self.assertEqual(driver.switch_to.active_element, composer)
        composer.send_keys(MESSAGE + Keys.ENTER)
        self.wait_for_reply(".md-content")
        self.settle()
        self.assertTrue(driver.find_element("id", "btn-send").is_enabled())
        self.assertEqual(composer.get_attribute("value"), "")
        frames = [e["text"] for e in read_lines(session_log) if e["event"] == "frame"]
        self.assertEqual(frames, ['{"type":"session:create"}',
                                  json.dumps({"type": "message", "text": MESSAGE}, separators=(",", ":"),
                                             ensure_ascii=False)])

        user = driver.find_element("css selector", "#chat-messages .message.user")
        self.assertEqual(user.get_attribute("textContent"), MESSAGE)
        self.assertEqual(user.get_attribute("childElementCount"), "0")
        body = driver.find_element("css selector", "#chat-messages .message.claude .md-content")
        # Markdown became the renderer's own tags...
        tags = driver.execute_script(
            "return Array.from(arguments[0].querySelectorAll('*')).map((e) => e.tagName.toLowerCase())", body)
        self.assertEqual(sorted(set(tags)), ["a", "code", "div", "h2", "li", "p", "strong", "table", "tbody", "td",
                                             "th", "thead", "tr", "ul"])
        self.assertEqual(body.find_element("tag name", "h2").text, "Plan")
        self.assertEqual(body.find_element("tag name", "strong").text, "Done.")
        self.assertEqual(body.find_element("tag name", "code").text, "vorna sync")
        self.assertEqual([li.text for li in body.find_elements("tag name", "li")], ["first step", "second step"])
        links = driver.execute_script(
            "return Array.from(arguments[0].querySelectorAll('a')).map((a) => [a.getAttribute('href'), "
            "a.getAttribute('target'), a.textContent, a.attributes.length])", body)
        self.assertEqual(links, [["https://docs.example/x", "_blank", "the docs", 2],
                                 ['https://e.example/" onmouseover="window.__pwned=8', "_blank", "quote", 2]])
        self.assertEqual([c.text for c in body.find_elements("tag name", "td")], ["<b>x</b>", '"q"'])
        # ...and the hostile text is shown as it was written.
        content = body.get_attribute("textContent")
        self.assertIn(f"Literal: {HOSTILE_IMG} and {HOSTILE_SCRIPT}", content)
        self.assertIn("bad ", content)  # a non-web link keeps only its text
        self.assertEqual(driver.execute_script(INJECTED), {"bad": [], "pwned": "undefined"})

        # The service was asked with the key from the key file; the texts of its
        # answers are shown literally too.
        self.wait(lambda d: self.text("brand-preview").startswith("Brand"), "no brand preview")
        self.wait(lambda d: self.text("account-info").startswith("Organization"), "no account info")
        self.wait(lambda d: d.find_elements("css selector", "#app-version .update-badge"), "no update badge")
        self.assertEqual(self.text("brand-preview"), f"Brand{BRAND_NAME}ToneplainAudiences\u2014Competitors\u2014")
        self.assertEqual(self.text("account-info"), f"Organization{ORG_NAME}Planpro")
        self.assertEqual(driver.execute_script(
            "return Array.from(document.getElementById('website-select').options).map((o) => [o.value, o.text])"),
            [["", "Select website..."], ["w1", SITE_NAME]])
        self.assertEqual(self.text("app-version"), "v0.5.4 \u2B06 v" + UPDATE_VERSION)
        seen = {(r["method"], r["path"]): r["authorization"] for r in self.requests()}
        for path in ("/api/v1/websites", "/api/v1/account", "/api/v1/websites/w1/brand-context"):
            self.assertEqual(seen.get(("GET", path)), f"Bearer {KEY}", path)
        self.assertIsNone(seen[("GET", "/api/desktop/latest?current=0.5.4")])
        self.assertEqual(driver.execute_script(INJECTED), {"bad": [], "pwned": "undefined"})

        path = os.path.join(OUT, "chat.png")
        self.assertTrue(driver.save_screenshot(path))

        # A reply with a fenced block of five lines: each line light on the dark
        # block, nothing below the fifth line.
        with open(os.path.join(self.home, ".vorna", "bin", "reply.md"), "w", encoding="utf-8") as f:
            f.write(CODE_REPLY)
        composer.send_keys("show the commands" + Keys.ENTER)
        self.wait(lambda d: len(d.find_elements("css selector", "#chat-messages .message.claude pre")) == 1
                  and not d.find_elements("css selector", "#chat-messages .typing-indicator"), "no code reply")
        self.settle()
        block = driver.execute_script(CODE_BLOCK)
        self.assertEqual(block["background"], "rgb(28, 31, 42)")
        self.assertEqual(block["colours"], ["rgb(231, 234, 242)"])
        self.assertEqual(block["text"], "\n".join(CODE_LINES))
        self.assertAlmostEqual(block["lines"], 5, delta=0.5)
        self.assertTrue(block["atEnd"])
        self.assertTrue(driver.save_screenshot(os.path.join(OUT, "chat-code.png")))

    def test_unanswered_session_create_ends_with_a_way_out(self):
        self.sign_in_with_cli()
        bin_dir = os.path.join(self.home, ".vorna", "bin")
        session_log = os.path.join(bin_dir, "session.log")
        no_session = os.path.join(bin_dir, "no-session")
        open(no_session, "w").close()
        driver = self.start()
        # The chat server takes the socket and never names a chat: the start ends
        # as failed, the spinner stops and New chat shows, without a restart.
        self.wait(lambda d: any(e["event"] == "frame" for e in read_lines(session_log)), "no session:create")
        self.wait(lambda d: self.text("chat-loading-status").startswith("The chat server did not start a chat"),
                  "the start never ended: " + repr(self.text("chat-loading-status")))
        self.settle()
        self.assertEqual(self.text("chat-loading-status"),
                         'The chat server did not start a chat within 30 seconds. Click "New chat" to retry.')
        self.assertEqual(self.text("chat-loading-title"), "Could not start the Claude session")
        self.assertFalse(driver.find_element("id", "chat-loading-spinner").is_displayed())
        self.assertFalse(driver.find_element("id", "chat-ui").is_displayed())
        new_chat = driver.find_element("id", "chat-loading-new")
        self.assertTrue(new_chat.is_displayed() and new_chat.is_enabled())
        self.wait(lambda d: read_lines(session_log)[-1]["event"] == "close", "the socket was not closed")
        self.assertTrue(driver.save_screenshot(os.path.join(OUT, "chat-no-session.png")))

        # New chat leads back to the folders; the folder starts a new session,
        # which this time names its chat.
        os.remove(no_session)
        new_chat.click()
        self.wait(lambda d: d.find_element("id", "chat-dir-picker").is_displayed(), "no folder picker")
        driver.find_element("css selector", "#dir-recent-list .dir-item").click()
        self.wait(lambda d: d.find_element("id", "chat-ui").is_displayed(),
                  "the chat never became ready: " + repr(self.text("chat-loading-status")))
        self.assertEqual(self.text("chat-dir-label"), "vorna")
        self.assertEqual([e["event"] for e in read_lines(session_log)].count("start"), 2)


if __name__ == "__main__":
    unittest.main()
