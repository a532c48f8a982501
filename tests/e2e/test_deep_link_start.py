"""A deep link given at start, in the real program against the local peers of
test_chat_flow: entering the main view starts the chat session and the link's
move to the chat follows a moment later. Every run must end with the chat ready
and the link's command in the composer, from one console."""
import os
import signal
import unittest

import test_chat_flow as flow

LINK = "vorna://generate-article?query=x&websiteId=w1"
COMMAND = '/generate-article query="x" websiteId="w1"'
RUNS = 10


class DeepLinkAtStart(flow.LocalPeers):
    def session_log(self):
        return os.path.join(self.home, ".vorna", "bin", "session.log")

    def starts(self):
        return [e for e in flow.read_lines(self.session_log()) if e["event"] == "start"]

    def use_fresh_home(self):
        """Another home of its own, as setUp makes one."""
        self.end_sessions()
        self.home = flow.tempfile.mkdtemp(prefix="home-", dir=self.work)
        os.environ.update(HOME=self.home, XDG_DATA_HOME=f"{self.home}/.local/share",
                          XDG_CACHE_HOME=f"{self.home}/.cache", XDG_CONFIG_HOME=f"{self.home}/.config")
        for folder in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
            os.makedirs(os.environ[folder])

    def end_sessions(self):
        """The chat servers outlive the program by design; each run ends its own."""
        for event in self.starts():
            try:
                os.killpg(os.getpgid(event["pid"]), signal.SIGTERM)
            except ProcessLookupError:
                pass

    def run_with_link(self, wizard=False):
        """One start of the program with the link; answers the run's session starts."""
        before = len(self.starts())
        driver = self.start(LINK)
        if wizard:
            # No key yet: the wizard shows; the key pasted, Get Started enters.
            self.wait(lambda d: d.find_element("id", "btn-signin").is_displayed(), "no wizard")
            driver.find_element("css selector", "details.manual-key > summary").click()
            driver.find_element("id", "api-key-input").send_keys(flow.KEY)
            driver.find_element("css selector", "details.manual-key button").click()
            self.wait(lambda d: d.find_element("id", "btn-continue").is_enabled(), "Get Started never enabled")
            driver.find_element("id", "btn-continue").click()
        self.wait(lambda d: d.find_element("id", "chat-ui").is_displayed(),
                  "the chat never became ready: " + repr(self.text("chat-loading-status")))
        self.wait(lambda d: d.find_element("id", "chat-input").get_attribute("value") == COMMAND,
                  "the link's command never reached the composer")
        started = self.starts()[before:]
        events = flow.read_lines(self.session_log())
        opened = [e for e in events if e["event"] == "open"]
        driver.quit()
        self.driver = None
        return started, opened

    def test_a_link_at_start_ends_in_a_ready_chat_every_time(self):
        # Each home starts fresh once, then from the folder it stored.
        for run in range(RUNS):
            with self.subTest(run=run):
                if run % 5 == 0:
                    if run:
                        self.use_fresh_home()
                    self.sign_in_with_cli()
                started, opened = self.run_with_link()
                self.assertEqual(len(started), 1, "one console for the run")
                self.assertTrue(opened, "the page never connected")
                self.assertEqual(started[0]["cwd"], os.path.join(self.home, "vorna"))
                self.end_sessions()

    def test_a_link_at_start_waits_through_the_wizard(self):
        self.sign_in_with_cli()
        os.remove(os.path.join(self.home, ".vorna", "config"))
        started, opened = self.run_with_link(wizard=True)
        self.assertEqual(len(started), 1, "one console")
        self.assertTrue(opened, "the page never connected")


if __name__ == "__main__":
    unittest.main()
