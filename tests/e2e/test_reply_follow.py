"""The chat list and a long reply in the real window: a reply of about 250 KB of
mixed Markdown goes in over several frames with a short one right behind it.
The list keeps to its end while only the composer changes size, and stays where
the user scrolled it with their own wheel."""
import json
import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.keys import Keys

from test_chat_flow import LocalPeers

LINES = ["## Heading %", "Some **bold** text with `code` and [a link](https://e.example/%).", "- item %",
         "| a% | b% |", "|---|---|", "| x | y |", "plain line % with *emphasis*", "> quote %", "1. step %"]
LONG = "\n".join(LINES[i % len(LINES)].replace("%", str(i)) for i in range(6000))
SHORT = "The **short** reply after it."

# Resolves once the long reply is coming in (its bubble carries aria-busy) in
# the list as shown (the chat out of its centred first layout).
COMING_IN = """
const done = arguments[arguments.length - 1];
const list = document.getElementById('chat-messages');
const check = () => {
  const shown = list.offsetHeight > 0 && !document.getElementById('chat-ui').classList.contains('centered');
  if (shown && list.querySelector('.message.claude[aria-busy]')) return done(true);
  requestAnimationFrame(check);
};
check();
"""

# Once both replies are all in and two more frames are drawn: where the list
# stands and whether the last reply's bottom is in its view.
ALL_IN = """
const done = arguments[arguments.length - 1];
const list = document.getElementById('chat-messages');
const check = () => {
  if (list.querySelectorAll('.message.claude').length < 2 || list.querySelector('[aria-busy]'))
    return requestAnimationFrame(check);
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const view = list.getBoundingClientRect();
    const last = list.lastElementChild.getBoundingClientRect();
    done({top: list.scrollTop, atEnd: list.scrollHeight - list.clientHeight - list.scrollTop <= 2,
          lastShown: last.bottom <= view.bottom + 1 && last.bottom > view.top,
          last: list.lastElementChild.textContent});
  }));
};
check();
"""

STATE = """
const list = document.getElementById('chat-messages');
return {top: list.scrollTop, busy: !!list.querySelector('[aria-busy]'),
        composer: document.getElementById('chat-input').offsetHeight};
"""

# STATE once the list's position has held for two frames.
SETTLED = """
const done = arguments[arguments.length - 1];
const list = document.getElementById('chat-messages');
let last = -1;
const check = () => {
  if (list.scrollTop === last) return done({top: last, busy: !!list.querySelector('[aria-busy]')});
  last = list.scrollTop;
  requestAnimationFrame(() => requestAnimationFrame(check));
};
check();
"""


class ReplyFollow(LocalPeers):
    def long_reply_coming_in(self):
        """Starts the program, sends a message and returns once the long reply is
        coming in."""
        cli = self.sign_in_with_cli()
        with open(os.path.join(os.path.dirname(cli), "replies.json"), "w", encoding="utf-8") as f:
            json.dump([LONG, SHORT], f)
        driver = self.start()
        driver.set_script_timeout(120)
        self.wait(lambda d: "hidden" not in d.find_element("id", "chat-ui").get_attribute("class"),
                  "the chat never became ready")
        composer = driver.find_element("id", "chat-input")
        composer.send_keys("go" + Keys.ENTER)
        self.assertTrue(driver.execute_async_script(COMING_IN))
        return driver, composer

    def test_the_list_follows_a_long_reply_while_the_composer_grows(self):
        driver, composer = self.long_reply_coming_in()
        before = driver.execute_script(STATE)
        composer.send_keys("a line")
        composer.send_keys(Keys.SHIFT, Keys.ENTER)
        composer.send_keys("and")  # the composer fits its text as a key goes down
        grown = driver.execute_script(STATE)
        self.assertGreater(grown["composer"], before["composer"])
        self.assertTrue(grown["busy"], "the reply was all in before the composer grew")
        got = driver.execute_async_script(ALL_IN)
        self.assertEqual(got["last"].strip(), "VornaThe short reply after it.")
        self.assertTrue(got["atEnd"], got)
        self.assertTrue(got["lastShown"], got)

    def test_the_list_stays_where_the_user_scrolled_it(self):
        driver, _ = self.long_reply_coming_in()
        x, y = driver.execute_script(
            "const r = document.getElementById('chat-messages').getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]")
        origin = ScrollOrigin.from_viewport(x, y)
        ActionChains(driver).scroll_from_origin(origin, 0, -600).perform()
        self.assertTrue(driver.execute_script(STATE)["busy"], "the reply was all in before the user scrolled")
        scrolled = driver.execute_async_script(SETTLED)
        got = driver.execute_async_script(ALL_IN)
        self.assertFalse(got["atEnd"], got)
        self.assertEqual(got["top"], scrolled["top"])


if __name__ == "__main__":
    unittest.main()
