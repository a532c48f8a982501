'use strict';
// Rendering of assistant replies: each case is a real reply frame from the
// chat server and the markup that the page shows for it.

const { test } = require('node:test');
const { setup, assert } = require('./harness.js');

const open = setup();

const TABLE_AB = '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>';

// [name, reply text, innerHTML of the rendered reply]
const CASES = [
  ['empty reply', '', ''],
  ['table with separator row', '| a | b |\n|---|:-:|\n| 1 | 2 |', TABLE_AB],
  ['table without separator row', '| a | b |\n| 1 | 2 |', TABLE_AB],
  ['rows keep their own cell counts', '| a | b |\n| 1 |', '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>'],
  ['a line right after a table stays on its line', '| a |\n# not a heading\n- nor an item',
    '<table><thead><tr><th>a</th></tr></thead><tbody></tbody></table># not a heading\n<ul><li>nor an item</li></ul>\n'],
  ['bold and italic in one paragraph', 'Some **bold** and *it*', '<p>Some <strong>bold</strong> and <em>it</em></p>\n'],
  ['bold italic', '***both***', '<p><strong><em>both</em></strong></p>\n'],
  ['heading levels', '# One\n## Two\n### Three', '<h1>One</h1>\n<h2>Two</h2>\n<h3>Three</h3>\n'],
  ['no blank after the number sign', '#tag', '<p>#tag</p>\n'],
  ['two items form one list', '- one\n- two', '<ul><li>one</li><li>two</li></ul>\n'],
  ['numbered items join the unordered list', '* a\n2. b', '<ul><li>a</li><li>b</li></ul>\n'],
  ['a numbered line alone', '1. first', '<ul><li>first</li></ul>\n'],
  ['emphasis runs before code spans', 'use `a*b*c` now', '<p>use <code>a<em>b</em>c</code> now</p>\n'],
  ['https link opens in a new target', '[site](https://x.test/?a=1&b=2)',
    '<p><a href="https://x.test/?a=1&amp;b=2" target="_blank">site</a></p>\n'],
  ['a link with another scheme shows its text', '[click](javascript:alert(1))', '<p>click)</p>\n'],
  ['a link at the start of a line is wrapped', '[t](mailto:a@b.test) tail', '<p>t tail</p>\n'],
  ['block quote', '> quoted', '<blockquote>quoted</blockquote>\n'],
  ['rule', 'text\n---', '<p>text</p>\n<hr>\n'],
  ['unbalanced markers stay', '**open and `tick', '<p>**open and `tick</p>\n'],
  ['CR LF renders like LF', 'a\r\nb', '<p>a</p>\n<p>b</p>\n'],
  ['markup characters show literally', `<img src=x onerror="window.__xss=1"> & 'q' "d"`,
    `<p>&lt;img src=x onerror="window.__xss=1"&gt; &amp; 'q' "d"</p>\n`],
  ['a text that is not a string shows as its JSON text', { a: [1, '<b>'] }, '<p>{"a":[1,"&lt;b&gt;"]}</p>\n'],
  ['a number text', 42, '<p>42</p>\n'],
  ['quotes cannot leave the link address', '[x](https://a.test/"onmouseover="window.__xss=1)',
    '<p><a href="https://a.test/&quot;onmouseover=&quot;window.__xss=1" target="_blank">x</a></p>\n'],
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

test('a fenced block becomes one code block without its language word', async () => {
  const env = await open({});
  const p = env.page;
  await env.finishChatStart();
  env.chat.send({ type: 'reply', text: 'Code:\n```js\n    const a = 1;\n# still replaced\n```\nafter' });
  await env.waitFor(() => p.locator('.md-content').count(), 'reply');
  assert.equal(await p.locator('.md-content pre').count(), 1);
  const code = await p.locator('.md-content pre code').first().innerHTML();
  assert.ok(code.startsWith('const a = 1;\n'), code);
  assert.ok(code.includes('<h1>still replaced</h1>'), code);
  assert.equal((await p.locator('.md-content').textContent()).includes('js'), false);
  assert.equal(await p.locator('.md-content p').first().textContent(), 'Code:');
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

test('every line of a code block reads in the code colours, with no paragraph spacing and no empty tail', async () => {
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
      if (n.data.trim()) lines.push([n.data.trim(), getComputedStyle(n.parentElement).color]);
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
  assert.deepEqual(block.lines.map((l) => l[0]), ['mkdir out', 'cd out', 'make', 'all', 'ls -la', 'echo done']);
  for (const [text, color] of block.lines) {
    assert.equal(color, 'rgb(231, 234, 242)', text);
    assert.ok(contrast(color, block.background) >= 7, `${text}: contrast ${contrast(color, block.background)}`);
  }
  assert.equal(block.spaced, 0, 'no margins or padding inside the block');
  assert.ok(Math.abs(block.content - 5 * block.lineHeight) < block.lineHeight / 2,
    `five lines of ${block.lineHeight}px in ${block.content}px`);
  assert.equal(block.next, 'That is all.');
});
