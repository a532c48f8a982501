'use strict';
// Rendering of assistant replies: each case is a real reply frame from the
// chat server and the markup that the page shows for it.

const { test } = require('node:test');
const { setup, assert } = require('./harness.js');

const open = setup();

// A table stands in a frame of its own that scrolls sideways when it is wider than the reply.
const frame = (table) => '<div class="table-scroll">' + table + '</div>';
const TABLE_AB = frame('<table><thead><tr><th dir="auto">a</th><th dir="auto">b</th></tr></thead>' +
  '<tbody><tr><td dir="auto">1</td><td dir="auto">2</td></tr></tbody></table>');

// [name, reply text, innerHTML of the rendered reply]
const CASES = [
  ['empty reply', '', ''],
  ['table with separator row', '| a | b |\n|---|:-:|\n| 1 | 2 |', TABLE_AB],
  ['table without separator row', '| a | b |\n| 1 | 2 |', TABLE_AB],
  ['rows keep their own cell counts', '| a | b |\n| 1 |',
    frame('<table><thead><tr><th dir="auto">a</th><th dir="auto">b</th></tr></thead><tbody><tr><td dir="auto">1</td></tr></tbody></table>')],
  ['a line right after a table stays on its line', '| a |\n# not a heading\n- nor an item',
    frame('<table><thead><tr><th dir="auto">a</th></tr></thead><tbody></tbody></table>') +
      '# not a heading\n<ul><li dir="auto">nor an item</li></ul>\n'],
  ['text around a table', 'Before\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter',
    '<p dir="auto">Before</p>\n' + TABLE_AB + '\n<p dir="auto">After</p>\n'],
  ['a blank line between tables makes two', '| a | b |\n| 1 | 2 |\n\n| a | b |\n| 1 | 2 |', TABLE_AB + '\n' + TABLE_AB],
  ['bold and italic in one paragraph', 'Some **bold** and *it*', '<p dir="auto">Some <strong>bold</strong> and <em>it</em></p>\n'],
  ['bold italic', '***both***', '<p dir="auto"><strong><em>both</em></strong></p>\n'],
  ['heading levels', '# One\n## Two\n### Three', '<h1 dir="auto">One</h1>\n<h2 dir="auto">Two</h2>\n<h3 dir="auto">Three</h3>\n'],
  ['no blank after the number sign', '#tag', '<p dir="auto">#tag</p>\n'],
  ['two items form one list', '- one\n- two', '<ul><li dir="auto">one</li><li dir="auto">two</li></ul>\n'],
  ['numbered items join the unordered list', '* a\n2. b', '<ul><li dir="auto">a</li><li dir="auto">b</li></ul>\n'],
  ['a numbered line alone', '1. first', '<ul><li dir="auto">first</li></ul>\n'],
  ['https link opens in a new target', '[site](https://x.test/?a=1&b=2)',
    '<p dir="auto"><a href="https://x.test/?a=1&amp;b=2" target="_blank">site</a></p>\n'],
  ['a link with another scheme shows its text', '[click](javascript:alert(1))', '<p dir="auto">click)</p>\n'],
  ['a link at the start of a line is wrapped', '[t](mailto:a@b.test) tail', '<p dir="auto">t tail</p>\n'],
  ['block quote', '> quoted', '<blockquote dir="auto">quoted</blockquote>\n'],
  ['rule', 'text\n---', '<p dir="auto">text</p>\n<hr>\n'],
  ['unbalanced markers stay', '**open and `tick', '<p dir="auto">**open and `tick</p>\n'],
  ['CR LF renders like LF', 'a\r\nb', '<p dir="auto">a</p>\n<p dir="auto">b</p>\n'],
  ['markup characters show literally', `<img src=x onerror="window.__xss=1"> & 'q' "d"`,
    `<p dir="auto">&lt;img src=x onerror="window.__xss=1"&gt; &amp; 'q' "d"</p>\n`],
  ['a text that is not a string shows as its JSON text', { a: [1, '<b>'] }, '<p dir="auto">{"a":[1,"&lt;b&gt;"]}</p>\n'],
  ['a number text', 42, '<p dir="auto">42</p>\n'],
  ['quotes cannot leave the link address', '[x](https://a.test/"onmouseover="window.__xss=1)',
    '<p dir="auto"><a href="https://a.test/&quot;onmouseover=&quot;window.__xss=1" target="_blank">x</a></p>\n'],
];

test('assistant replies render as the fixed Markdown subset', async () => {
  const env = await open({});
  const p = env.page;
  await env.finishChatStart();
  for (let i = 0; i < CASES.length; i++) {
    const [name, text, expected] = CASES[i];
    env.chat.send({ type: 'reply', text });
    await env.waitFor(() => p.locator('.md-content').count().then((n) => n === i + 1), name);
    assert.equal(await p.locator('.md-content').nth(i).innerHTML(), expected, name);
  }
  assert.equal(await p.evaluate(() => window.__xss), undefined);
  assert.equal(await p.locator('.md-content img').count(), 0);
  assert.equal(await p.locator('.md-content [onmouseover]').count(), 0);
});

const pre = (code) => '<pre dir="ltr"><code>' + code + '</code></pre>';

// Code is shown as it was written: [name, reply text, innerHTML of the rendered reply].
const CODE_CASES = [
  ['the lines of a fenced block stay exactly as written', '```python\ndef f(x):\n    return x * 2 * 3\n# done\n- item\n```',
    pre('def f(x):\n    return x * 2 * 3\n# done\n- item\n') + '\n'],
  ['blank lines, tabs and trailing blanks stay', '```\n\tif (a) {\n\n        b();  \n\t}\n```',
    pre('\tif (a) {\n\n        b();  \n\t}\n') + '\n'],
  ['table lines stay lines', '```\n| a | b |\n|---|---|\n| 1 | 2 |\n```', pre('| a | b |\n|---|---|\n| 1 | 2 |\n') + '\n'],
  ['no marker is read inside a block', '```md\n## h\n> q\n1. one\n---\n***x*** [l](https://a.test) `t`\n```',
    pre('## h\n&gt; q\n1. one\n---\n***x*** [l](https://a.test) `t`\n') + '\n'],
  ['markup characters are escaped', '```html\n<b class="x">&amp;</b>\n```',
    pre('&lt;b class="x"&gt;&amp;amp;&lt;/b&gt;\n') + '\n'],
  ['CR LF line ends and the closing fence\'s indentation are not code', '```\r\na\r\n  b\r\n   ```\r\nafter',
    pre('a\n  b\n') + '\n<p dir="auto">after</p>\n'],
  ['text around blocks renders as before', 'Code:\n```js\n  x\n```\n**after**\n```\ny\n```',
    '<p dir="auto">Code:</p>\n' + pre('  x\n') + '\n<p dir="auto"><strong>after</strong></p>\n' + pre('y\n') + '\n'],
  // Fences as people write them: any info string, tildes, longer fences.
  ['an info string of more than one word', '```c++\nint a = b * c * d;\n  // # x\n```', pre('int a = b * c * d;\n  // # x\n') + '\n'],
  ['a hyphenated language', '```objective-c\n[obj send];\n```', pre('[obj send];\n') + '\n'],
  ['a blank before the language', '``` python\nif a:\n    b()\n```', pre('if a:\n    b()\n') + '\n'],
  ['attributes after the language', '```python title="a.py"\nx = 1\n\ty = 2\n```', pre('x = 1\n\ty = 2\n') + '\n'],
  ['a four-backtick fence holds a three-backtick one', '````md\n```js\nlet a = `t`;\n```\n````\nafter',
    pre('```js\nlet a = `t`;\n```\n') + '\n<p dir="auto">after</p>\n'],
  ['a shorter run does not close a longer fence', '````\n```\n~~~\n`````\nx', pre('```\n~~~\n') + '\n<p dir="auto">x</p>\n'],
  ['a tilde fence', '~~~ sh\na * b * c\n# end\n```\n~~~', pre('a * b * c\n# end\n```\n') + '\n'],
  ['a fence with no closing line runs to the end', '```\nnot *closed*\n# end', pre('not *closed*\n# end') + '\n'],
  ['the end of an unclosed fence keeps its last line end', 'Run:\n~~~\nmake\n', '<p dir="auto">Run:</p>\n' + pre('make\n') + '\n'],
  ['backticks with a backtick after them open no fence', '```a``` b', '<p dir="auto"><code>a</code> b</p>\n'],
  ['a code span of a longer run holds backticks', 'x ``a ` b`` y ```c `` d``` z',
    '<p dir="auto">x <code>a ` b</code> y <code>c `` d</code> z</p>\n'],
  ['a backtick run with no partner stays text', 'x `` y ` z', '<p dir="auto">x `` y ` z</p>\n'],
  ['code spans keep their text', 'use `a*b*c`, `# x`, `- y` and `  f( x )  `',
    '<p dir="auto">use <code>a*b*c</code>, <code># x</code>, <code>- y</code> and <code>  f( x )  </code></p>\n'],
  ['lines that begin with a code span are paragraphs', '`npm i` installs deps\n`npm t` runs tests',
    '<p dir="auto"><code>npm i</code> installs deps</p>\n<p dir="auto"><code>npm t</code> runs tests</p>\n'],
  ['a code span in an item and in a link', '- run `npm *ci*`\n[`go`](https://a.test/)',
    '<ul><li dir="auto">run <code>npm *ci*</code></li></ul>\n<p dir="auto"><a href="https://a.test/" target="_blank"><code>go</code></a></p>\n'],
  ['a bar inside a code span does not cut a cell', '| `a|b` | c |',
    frame('<table><thead><tr><th dir="auto"><code>a|b</code></th><th dir="auto">c</th></tr></thead><tbody></tbody></table>')],
  ['text that looks like the renderer\'s own tokens stays text', 'x <c0> `y`', '<p dir="auto">x &lt;c0&gt; <code>y</code></p>\n'],
  ['NULs in a reply are shown as replacement characters', 'x\u00000\u0000 `y` [\u0000](https://a.test/)',
    '<p dir="auto">x\uFFFD0\uFFFD <code>y</code> <a href="https://a.test/" target="_blank">\uFFFD</a></p>\n'],
];

test('fenced blocks and code spans show exactly what was written', async () => {
  const env = await open({});
  const p = env.page;
  await env.finishChatStart();
  for (let i = 0; i < CODE_CASES.length; i++) {
    const [name, text, expected] = CODE_CASES[i];
    env.chat.send({ type: 'reply', text });
    await env.waitFor(() => p.locator('.md-content').count().then((n) => n === i + 1), name);
    assert.equal(await p.locator('.md-content').nth(i).innerHTML(), expected, name);
  }
  // Nothing but the renderer's own elements, and no text of its own, reaches the page.
  const seen = await p.evaluate(() => ({
    tags: Array.from(new Set(Array.from(document.querySelectorAll('.md-content *'), (e) => e.localName))).sort(),
    text: document.getElementById('chat-messages').textContent,
  }));
  const own = ['a', 'code', 'div', 'em', 'li', 'p', 'pre', 'strong', 'table', 'tbody', 'th', 'thead', 'tr', 'ul'];
  assert.deepEqual(seen.tags.filter((t) => !own.includes(t)), []);
  assert.ok(!seen.text.includes('\u0000'), 'no token text');
  // As shown: the first block's four lines with their indentation.
  assert.equal(await p.locator('.md-content pre').first().innerText(), 'def f(x):\n    return x * 2 * 3\n# done\n- item\n');
});

// Relative luminance contrast of two rgb() colours.
function contrast(a, b) {
  const lum = (css) => {
    const [r, g, bl] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('every line of a code block reads in the code colours, with no spacing of its own and no empty tail', async () => {
  const env = await open({});
  const p = env.page;
  await env.finishChatStart();
  await p.fill('#chat-input', 'show code');
  await p.press('#chat-input', 'Enter');
  await env.tick(600);
  env.chat.send({ type: 'reply', text: 'Here:\n```sh\nmkdir out\ncd out\n**make** all\nls -la\necho done\n```\nThat is all.' });
  await env.waitFor(() => p.locator('.md-content pre').count(), 'code block');
  await env.tick(1000);
  const block = await p.locator('.md-content pre').evaluate((pre) => {
    const style = getComputedStyle(pre);
    const lines = [];
    const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      n.data.split('\n').filter((l) => l.trim()).forEach((l) => lines.push([l, getComputedStyle(n.parentElement).color]));
    }
    const boxes = Array.from(pre.querySelectorAll('*')).map((e) => getComputedStyle(e))
      .filter((c) => c.marginTop !== '0px' || c.marginBottom !== '0px' || c.paddingTop !== '0px' || c.paddingBottom !== '0px');
    const code = pre.querySelector('code');
    const content = pre.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    return { background: style.backgroundColor, lines, spaced: boxes.length, content,
      lineHeight: parseFloat(getComputedStyle(code).lineHeight),
      next: pre.parentElement.lastElementChild.textContent };
  });
  assert.equal(block.background, 'rgb(28, 31, 42)');
  assert.deepEqual(block.lines.map((l) => l[0]), ['mkdir out', 'cd out', '**make** all', 'ls -la', 'echo done']);
  for (const [text, color] of block.lines) {
    assert.equal(color, 'rgb(231, 234, 242)', text);
    assert.ok(contrast(color, block.background) >= 7, `${text}: contrast ${contrast(color, block.background)}`);
  }
  assert.equal(block.spaced, 0, 'no margins or padding inside the block');
  assert.ok(Math.abs(block.content - 5 * block.lineHeight) < block.lineHeight / 2,
    `five lines of ${block.lineHeight}px in ${block.content}px`);
  assert.equal(block.next, 'That is all.');
});

test('each block of a reply, the composer and the user message take their direction from their own text', async () => {
  const env = await open({});
  const p = env.page;
  await env.finishChatStart();
  await p.fill('#chat-input', 'שלום, מה שלומך?');
  const composer = await p.locator('#chat-input').evaluate((el) => [el.getAttribute('dir'), getComputedStyle(el).direction]);
  await p.press('#chat-input', 'Enter');
  await env.tick(600);
  env.chat.send({ type: 'reply', text: 'مرحبا بالعالم\nThis paragraph is English.\n# عنوان\n- بند أول\n- second item\n' +
    '> اقتباس\n| الاسم | Name |\n|---|---|\n| علي | Ali |\n```\nx = 1\n```' });
  env.chat.send({ type: 'reply', text: 'Hello there\nمرحبا بالعالم\n## Summary' });
  await env.waitFor(() => p.locator('.md-content').count().then((n) => n === 2), 'both replies');
  const seen = await p.evaluate(() => {
    // Which side of its box a block's text is laid out against.
    const side = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const text = range.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      const cs = getComputedStyle(el);
      const left = text.left - box.left - parseFloat(cs.paddingLeft) - parseFloat(cs.borderLeftWidth);
      const right = box.right - parseFloat(cs.paddingRight) - parseFloat(cs.borderRightWidth) - text.right;
      return left < right ? 'left' : 'right';
    };
    const blocks = (reply) => Array.from(reply.querySelectorAll('p, h1, h2, li, blockquote, th, td, pre'))
      .map((el) => [el.textContent, getComputedStyle(el).direction, side(el)]);
    const user = document.querySelector('.message.user');
    const replies = Array.from(document.querySelectorAll('.md-content'));
    const ths = Array.from(replies[0].querySelectorAll('th'), (th) => getComputedStyle(th).letterSpacing);
    return {
      user: [user.getAttribute('dir'), getComputedStyle(user).direction],
      replies: replies.map((r) => [getComputedStyle(r).direction].concat(blocks(r))),
      ths,
    };
  });
  assert.deepEqual(composer, ['auto', 'rtl']);
  assert.deepEqual(seen, {
    user: ['auto', 'rtl'],
    replies: [
      ['ltr',
        ['مرحبا بالعالم', 'rtl', 'right'],
        ['This paragraph is English.', 'ltr', 'left'],
        ['عنوان', 'rtl', 'right'],
        ['بند أول', 'rtl', 'right'],
        ['second item', 'ltr', 'left'],
        ['اقتباس', 'rtl', 'right'],
        ['الاسم', 'rtl', 'right'],
        ['Name', 'ltr', 'left'],
        ['علي', 'rtl', 'right'],
        ['Ali', 'ltr', 'left'],
        ['x = 1\n', 'ltr', 'left']],
      ['ltr',
        ['Hello there', 'ltr', 'left'],
        ['مرحبا بالعالم', 'rtl', 'right'],
        ['Summary', 'ltr', 'left']],
    ],
    // Joining scripts get no letter spacing.
    ths: ['normal', '0.66px'],
  });
});
