'use strict';
// Long replies: each goes into its bubble over several frames, a share of
// markup before each frame is drawn, in order, and ends exactly as a short
// reply would have rendered; short replies go in at once; the list keeps to
// its end until the user scrolls it away, replies keep their order, a cleared
// list drops the rest and a joined history renders whole.

const { test } = require('node:test');
const { setup, assert } = require('./harness.js');

const open = setup();

// The page's first share of markup (the last block of a share may run over it
// by its own length and the renderer's step); later shares are sized by time,
// each at most twice the last.
const SHARE = 24 * 1024;
const STEP = 4 * 1024;

const NEW_CHAT = '#chat-ui button:text-is("New chat")';
const count = (n, f) => Array.from({ length: n }, (_, i) => f(i));
const P = (t) => '<p dir="auto">' + t + '</p>\n';
const LI = (t) => '<li dir="auto">' + t + '</li>';
const pre = (code) => '<pre dir="ltr"><code>' + code + '</code></pre>\n';
const prose = (n, word) => count(n, (i) => `${word} ${i} of a long reply, in plain words and nothing else.`);

// A reply and the markup it renders to, built from parts whose markup is known.
function reply(parts) {
  return { text: parts.map((x) => x[0]).join('\n'), markup: parts.map((x) => x[1]).join('') };
}

const PROSE = reply(prose(1500, 'Line').map((l) => [l, P(l)]));

const LIST = reply([
  ...prose(200, 'Lead').map((l) => [l, P(l)]),
  [count(2000, (i) => '- item ' + i).join('\n'), '<ul>' + count(2000, (i) => LI('item ' + i)).join('') + '</ul>\n'],
  ...prose(300, 'Tail').map((l) => [l, P(l)]),
]);

const TABLE_AND_CODE = reply([
  ...prose(250, 'Lead').map((l) => [l, P(l)]),
  [
    '| a | b |\n|---|---|\n' + count(600, (i) => `| r ${i} | x |`).join('\n'),
    '<div class="table-scroll"><table><thead><tr><th dir="auto">a</th><th dir="auto">b</th></tr></thead><tbody>' +
      count(600, (i) => `<tr><td dir="auto">r ${i}</td><td dir="auto">x</td></tr>`).join('') +
      '</tbody></table></div>',
  ],
  ['after the table', 'after the table\n'],
  ['```\n' + count(1500, (i) => 'code line ' + i).join('\n') + '\n```', pre(count(1500, (i) => 'code line ' + i + '\n').join(''))],
  ['the end', P('the end')],
]);

const MIXED = reply(
  count(600, (i) => [
    `## Heading ${i}\nSome **bold**, \`code\` and [a link](https://e.test/${i}).\n- item ${i}\n| a | b |\n| ${i} | y |\n` +
      `> quote ${i}\n\`\`\`\nconst v${i} = a * b;\n\`\`\``,
    `<h2 dir="auto">Heading ${i}</h2>\n` +
      `<p dir="auto">Some <strong>bold</strong>, <code>code</code> and <a href="https://e.test/${i}" target="_blank">a link</a>.</p>\n` +
      `<ul>${LI('item ' + i)}</ul>\n` +
      `<div class="table-scroll"><table><thead><tr><th dir="auto">a</th><th dir="auto">b</th></tr></thead><tbody><tr><td dir="auto">${i}</td><td dir="auto">y</td></tr></tbody></table></div>` +
      `&gt; quote ${i}\n` +
      pre(`const v${i} = a * b;\n`),
  ]),
);

// [name, reply, its longest block's markup]
const CASES = [
  ['prose', PROSE, 100],
  ['a list longer than a share stays one list', LIST, 2000 * 40],
  ['a table, the line after it and a long code block', TABLE_AND_CODE, 1500 * 20],
  ['mixed Markdown', MIXED, 200],
];

const bubbles = (p) => p.locator('#chat-messages > .message.claude');

test('a long reply goes in over several frames, in order, from a bounded first share, and ends as its whole markup', async () => {
  const env = await open({});
  const p = env.page;
  await env.finishChatStart();
  for (let i = 0; i < CASES.length; i++) {
    const [name, { text, markup }, block] = CASES[i];
    assert.ok(markup.length > 2 * SHARE, `${name}: a reply of several shares`);
    env.chat.send({ type: 'reply', text });
    await env.waitFor(() => bubbles(p).count().then((n) => n === i + 1), name);
    const bubble = bubbles(p).nth(i);
    const body = bubble.locator('.md-content');
    let shown = await body.innerHTML();
    assert.equal(await bubble.getAttribute('aria-busy'), 'true', `${name}: coming in`);
    assert.ok(shown.length > 0 && markup.startsWith(shown), `${name}: the first share is the reply's beginning`);
    const shares = [shown.length];
    while ((await bubble.getAttribute('aria-busy')) !== null) {
      assert.ok(shares.length < 500, `${name}: still coming in after 500 frames`);
      await env.tick(16);
      const now = await body.innerHTML();
      assert.ok(markup.startsWith(now), `${name}: frame ${shares.length} goes on from where the last one ended`);
      shares.push(now.length - shown.length);
      shown = now;
    }
    assert.equal(shown, markup, name);
    assert.ok(shares[0] <= SHARE + STEP + block, `${name}: a first share of ${shares[0]}`);
    shares.forEach((n, k) => {
      if (k > 0) assert.ok(n <= 2 * Math.max(shares[k - 1], SHARE) + STEP + block, `${name}: shares of ${shares.join(', ')}`);
    });
    assert.ok(shares.filter((n) => n > 0).length >= 2, `${name}: several frames (${shares.join(', ')})`);
  }
  assert.deepEqual(env.console.filter((m) => m.type === 'pageerror'), []);
});

test('replies that come while a long one goes in keep their order behind it', async () => {
  const env = await open({});
  const p = env.page;
  await env.finishChatStart();
  env.chat.send({ type: 'reply', text: PROSE.text });
  env.chat.send({ type: 'reply', text: 'short **one**' });
  env.chat.send({ type: 'reply', text: LIST.text });
  await env.waitFor(() => bubbles(p).count().then((n) => n === 3), 'three bubbles');
  // A question asked meanwhile comes after the replies that came before it.
  await p.fill('#chat-input', 'next question');
  await p.press('#chat-input', 'Enter');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 1, 'message');
  env.chat.send({ type: 'reply', text: 'answer' });
  await env.waitFor(() => bubbles(p).count().then((n) => n === 4), 'fourth bubble');

  const expected = [PROSE.markup, P('short <strong>one</strong>'), LIST.markup, P('answer')];
  const bodies = () => p.locator('#chat-messages > .message.claude .md-content').evaluateAll((els) => els.map((e) => e.innerHTML));
  for (let frames = 0; ; frames++) {
    const now = await bodies();
    now.forEach((html, k) => {
      assert.ok(expected[k].startsWith(html), `reply ${k} in order at frame ${frames}`);
      // Nothing of a reply shows before every earlier reply is all in.
      if (html !== '') for (let j = 0; j < k; j++) assert.equal(now[j], expected[j], `reply ${j} before reply ${k}`);
    });
    if ((await p.locator('#chat-messages [aria-busy]').count()) === 0) break;
    assert.ok(frames < 500, 'still coming in after 500 frames');
    await env.tick(16);
  }
  assert.deepEqual(await bodies(), expected);
  assert.deepEqual(
    await p.locator('#chat-messages > *').evaluateAll((els) =>
      els.map((e) => e.className + ': ' + (e.querySelector('.md-content') || e).textContent.slice(0, 6))),
    ['message claude: Line 0', 'message claude: short ', 'message claude: Lead 0', 'message user: next q',
      'message claude: answer'],
  );
});

const scroll = (page) => page.evaluate(() => {
  const list = document.getElementById('chat-messages');
  return { top: list.scrollTop, atEnd: list.scrollHeight - list.clientHeight - list.scrollTop <= 1 };
});

test('the list follows long replies down while only the composer grows, and stays where the user scrolled it', async () => {
  const env = await open({ viewport: { width: 900, height: 600 } });
  const p = env.page;
  await env.finishChatStart();
  await p.fill('#chat-input', 'go');
  await p.press('#chat-input', 'Enter');
  await env.tick(600);

  // The composer grows by a line while a long reply and a short one behind it
  // come in: the list keeps to its end, the short reply in view.
  env.chat.send({ type: 'reply', text: PROSE.text });
  env.chat.send({ type: 'reply', text: 'behind it' });
  await env.waitFor(() => bubbles(p).count().then((n) => n === 2), 'two replies');
  await env.tick(16);
  const composer = () => p.locator('#chat-input').evaluate((e) => e.offsetHeight);
  const before = await composer();
  await p.type('#chat-input', 'a line');
  await p.press('#chat-input', 'Shift+Enter');
  await p.type('#chat-input', 'and');
  assert.ok((await composer()) > before, 'the composer grew');
  assert.ok((await p.locator('#chat-messages [aria-busy]').count()) > 0, 'still coming in');
  let frames = 0;
  do {
    await env.tick(16);
    frames += 1;
    assert.equal((await scroll(p)).atEnd, true, `at the end after frame ${frames}`);
  } while ((await p.locator('#chat-messages [aria-busy]').count()) > 0);
  assert.ok(frames >= 2, `${frames} frames`);
  assert.ok(await bubbles(p).nth(1).evaluate((b) => b.getBoundingClientRect().bottom <= b.parentElement.getBoundingClientRect().bottom));

  // Scrolled up with the wheel while the next long reply comes in: the list
  // stays there.
  env.chat.send({ type: 'reply', text: MIXED.text });
  await env.waitFor(() => bubbles(p).count().then((n) => n === 3), 'third reply');
  await env.tick(16);
  await p.hover('#chat-messages');
  await p.mouse.wheel(0, -600);
  await env.waitFor(() => scroll(p).then((s) => !s.atEnd), 'scrolled up');
  const top = (await scroll(p)).top;
  assert.ok((await env.replyShown()) >= 2);
  assert.deepEqual(await scroll(p), { top: top, atEnd: false });
  assert.equal(await bubbles(p).nth(2).locator('.md-content').innerHTML(), MIXED.markup);

  // A new reply brings the end back into view.
  env.chat.send({ type: 'reply', text: 'done' });
  await env.waitFor(() => bubbles(p).count().then((n) => n === 4), 'fourth reply');
  await env.tick(16);
  assert.equal((await scroll(p)).atEnd, true);
});

test('short replies go in at once, without waiting for a frame, even many together', async () => {
  const env = await open({});
  const p = env.page;
  await env.finishChatStart();
  const texts = count(40, (i) => count(20, (j) => `Reply ${i}, line ${j} of a short reply in plain words.`).join('\n'));
  for (const text of texts) env.chat.send({ type: 'reply', text });
  await env.waitFor(() => bubbles(p).count().then((n) => n === texts.length), 'every reply');
  assert.equal(await p.locator('#chat-messages [aria-busy]').count(), 0);
  assert.deepEqual(
    await p.locator('.md-content').evaluateAll((els) => els.map((e) => e.innerHTML)),
    texts.map((t) => t.split('\n').map(P).join('')),
  );
});

test('a joined history of long replies renders whole and in order; New chat drops a reply still coming in', async () => {
  const env = await open({ viewport: { width: 900, height: 600 } });
  const p = env.page;
  env.chat.autoCreate = false;
  await env.finishChatStart();
  const history = [
    { type: 'user', text: 'first' },
    { type: 'bot', text: TABLE_AND_CODE.text },
    { type: 'user', text: 'second' },
    { type: 'bot', text: MIXED.text },
    { type: 'bot', text: 'short' },
  ];
  env.chat.send({ type: 'session:joined', chatId: 'c1', messages: history });
  await env.waitFor(() => env.visible('#chat-ui'), 'chat stage');
  assert.ok((await env.replyShown()) >= 3);
  assert.deepEqual(
    await p.locator('#chat-messages > .message').evaluateAll((els) => els.map((e) => e.className)),
    ['message user', 'message claude', 'message user', 'message claude', 'message claude'],
  );
  assert.deepEqual(
    await p.locator('.md-content').evaluateAll((els) => els.map((e) => e.innerHTML)),
    [TABLE_AND_CODE.markup, MIXED.markup, P('short')],
  );
  await env.tick(16);
  assert.equal((await scroll(p)).atEnd, true);

  // New chat while a long reply comes in: the new list gets nothing of it.
  env.chat.send({ type: 'reply', text: PROSE.text });
  await env.waitFor(() => bubbles(p).count().then((n) => n === 4), 'reply');
  await env.tick(16);
  const dropped = await bubbles(p).nth(3).locator('.md-content').evaluateHandle((body) => body);
  const part = await dropped.evaluate((body) => body.innerHTML.length);
  assert.ok(part > 0 && part < PROSE.markup.length);
  await p.click(NEW_CHAT);
  await p.locator('#dir-recent-list .dir-item').first().click();
  env.chat.autoCreate = true;
  await env.finishChatStart(2);
  assert.equal(await env.replyShown(), 0);
  assert.equal(await dropped.evaluate((body) => body.innerHTML.length), part, 'no more of it is rendered');
  // Nothing of the dropped reply holds the next one up: it shows at once.
  env.chat.send({ type: 'reply', text: 'fresh *start*' });
  await env.waitFor(() => bubbles(p).count().then((n) => n === 1), 'fresh reply');
  assert.deepEqual(await p.locator('.md-content').evaluateAll((els) => els.map((e) => e.innerHTML)), [
    P('fresh <em>start</em>'),
  ]);
  await env.tick(16 * 40);
  assert.equal(await p.locator('#chat-messages > *').count(), 1);
  assert.deepEqual(env.console.filter((m) => m.type === 'pageerror'), []);
});
