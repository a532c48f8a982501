"""How a reply's blocks lie in the real window at its minimum size: where a list
item's text sits for its own direction, lines that begin with a code span, and a
table wider than the reply. Measured from the rectangles WebKit lays out."""
import os
import unittest

from selenium.webdriver.common.keys import Keys

import test_chat_flow

OUT = os.environ["VORNA_E2E_OUT"]
# Twelve columns of whole words, far wider than the reply at the window's minimum size.
WORDS = ["deployment", "configuration", "environment", "availability", "observability", "replication",
         "orchestration", "authentication", "authorization", "serialization", "compatibility", "localization"]
REPLY = ("- عنصر أول في القائمة\n"
         "1. פריט ממוספר ראשון\n"
         "- first item\n"
         "`npm i` installs deps\n"
         "`npm t` runs tests\n"
         "| " + " | ".join(f"Column {n + 1}" for n in range(12)) + " |\n"
         "|" + "---|" * 12 + "\n"
         "| " + " | ".join(WORDS) + " |\n")

LAYOUT = """
  const body = document.querySelector('#chat-messages .message.claude .md-content');
  const textRect = (node) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    return range.getBoundingClientRect();
  };
  // Each item: its text's left and right against its own box's.
  const items = Array.from(body.querySelectorAll('li'), (li) => {
    const box = li.getBoundingClientRect();
    const text = textRect(li);
    return {text: li.textContent, left: text.left - box.left, right: box.right - text.right};
  });
  const codes = Array.from(body.querySelectorAll('code'), (c) => c.getBoundingClientRect());
  // Every word of every cell: the number of line pieces it is laid out in.
  const broken = [];
  body.querySelectorAll('th, td').forEach((cell) => {
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      for (const m of n.data.matchAll(/\\S+/g)) {
        const range = document.createRange();
        range.setStart(n, m.index);
        range.setEnd(n, m.index + m[0].length);
        const pieces = range.getClientRects().length;
        if (pieces !== 1) broken.push([m[0], pieces]);
      }
    }
  });
  const table = body.querySelector('table');
  const scroller = table.parentElement;
  const reply = body.getBoundingClientRect();
  const frame = scroller.getBoundingClientRect();
  scroller.scrollLeft = 200;
  const list = document.getElementById('chat-messages');
  return {items: items, codes: codes.map((c) => [c.top, c.bottom]), broken: broken,
          tableWidth: table.getBoundingClientRect().width, frameWidth: scroller.clientWidth,
          inside: frame.left >= reply.left - 1 && frame.right <= reply.right + 1,
          scrolled: scroller.scrollLeft, listWide: list.scrollWidth - list.clientWidth,
          viewport: [window.innerWidth, window.innerHeight]};
"""


class ReplyLayout(test_chat_flow.LocalPeers):
    def test_blocks_at_the_minimum_window_size(self):
        self.sign_in_with_cli()
        with open(os.path.join(self.home, ".vorna", "bin", "reply.md"), "w", encoding="utf-8") as f:
            f.write(REPLY)
        driver = self.start()
        # Asked for less than the window allows: it keeps its minimum size.
        driver.set_window_size(400, 300)
        self.assertEqual({k: v for k, v in driver.get_window_rect().items() if k in ("width", "height")},
                         {"width": 900, "height": 600})
        self.wait(lambda d: "hidden" not in d.find_element("id", "chat-ui").get_attribute("class"),
                  "the chat never became ready: " + repr(self.text("chat-loading-status")))
        driver.find_element("id", "chat-input").send_keys("lay it out" + Keys.ENTER)
        self.wait_for_reply("table")
        self.settle()
        layout = driver.execute_script(LAYOUT)
        self.assertTrue(driver.save_screenshot(os.path.join(OUT, "reply-layout.png")))

        # Each item's text starts on its own start side: the right for the
        # right-to-left ones, the left for the other.
        self.assertEqual([i["text"] for i in layout["items"]],
                         ["عنصر أول في القائمة", "פריט ממוספר ראשון", "first item"])
        for item in layout["items"][:2]:
            self.assertLess(abs(item["right"]), 1, item)
            self.assertGreater(item["left"], 100, item)
        self.assertLess(abs(layout["items"][2]["left"]), 1, layout["items"][2])
        # Two lines that begin with code spans are two lines.
        (top0, bottom0), (top1, _) = layout["codes"]
        self.assertGreaterEqual(top1, bottom0, layout["codes"])
        # The table keeps its words whole and scrolls sideways inside the reply;
        # the list itself does not.
        self.assertEqual(layout["broken"], [])
        self.assertGreater(layout["tableWidth"], layout["frameWidth"] + 200, layout)
        self.assertTrue(layout["inside"], layout)
        self.assertEqual(layout["scrolled"], 200)
        self.assertLessEqual(layout["listWide"], 0)


if __name__ == "__main__":
    unittest.main()
