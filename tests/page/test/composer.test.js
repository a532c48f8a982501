'use strict';
// The composer: slash-command drop-down, keys, quick actions and height.

const { test } = require('node:test');
const { setup, assert } = require('./harness.js');

const open = setup();

async function openChat() {
  const env = await open({});
  await env.finishChatStart();
  return env;
}

const rows = (p) => p.locator('#cmd-dropdown-items .cmd-item .cmd-name').evaluateAll((els) =>
  els.map((e) => e.textContent));
const selectedIndex = (p) => p.locator('#cmd-dropdown-items .cmd-item').evaluateAll((els) =>
  els.findIndex((e) => e.classList.contains('selected')));

test('typing filters the drop-down; blanks, double slashes and no match close it', async () => {
  const env = await openChat();
  const p = env.page;
  const input = p.locator('#chat-input');
  assert.equal(await env.visible('#cmd-dropdown'), false);

  await input.pressSequentially('/');
  assert.equal(await env.visible('#cmd-dropdown'), true);
  assert.equal((await rows(p)).length, 12);
  assert.equal((await rows(p))[11], '/loop <interval> <command>');
  assert.equal(await p.locator('#cmd-dropdown .cmd-dropdown-header').textContent(), 'Skills');

  await input.pressSequentially('GE');
  assert.deepEqual(await rows(p), ['/generate-article [topic or opportunity]']);
  assert.equal(await p.locator('.cmd-item .cmd-args').textContent(), '[topic or opportunity]');
  assert.equal(await p.locator('.cmd-item .cmd-desc').textContent(), 'Generate an AI-optimized article');
  assert.equal(await selectedIndex(p), -1);

  await input.pressSequentially(' ');
  assert.equal(await env.visible('#cmd-dropdown'), false);

  for (const text of ['//', '/zzz', 'hello /', ' /ge']) {
    await input.fill('/');
    await input.fill(text);
    assert.equal(await env.visible('#cmd-dropdown'), false, text);
  }
  await input.fill('/a');
  assert.deepEqual(await rows(p), ['/add-keywords [url or articleId]', '/aeo-audit', '/apply-comments [articleId]']);
});

test('arrow keys select rows, typing resets the selection, Enter picks or sends', async () => {
  const env = await openChat();
  const p = env.page;
  const input = p.locator('#chat-input');
  await input.pressSequentially('/');
  await input.press('ArrowUp');
  assert.equal(await selectedIndex(p), 0);
  await input.press('ArrowDown');
  await input.press('ArrowDown');
  assert.equal(await selectedIndex(p), 2);
  await input.fill('');
  await input.pressSequentially('/');
  await input.press('ArrowDown');
  await input.press('ArrowDown');
  assert.equal(await selectedIndex(p), 1, 'two downs from a fresh list select the second row');
  for (let i = 0; i < 15; i++) await input.press('ArrowDown');
  assert.equal(await selectedIndex(p), 11, 'stops at the last row');
  assert.equal(await p.evaluate(() => document.getElementById('chat-input').selectionStart), 1,
    'arrow keys do not move the caret');

  // One more letter re-renders without selection; Enter then sends the text.
  await input.fill('/');
  await input.pressSequentially('f');
  await input.press('ArrowDown');
  await input.pressSequentially('a');
  assert.deepEqual(await rows(p), ['/fact-check [url or articleId]']);
  assert.equal(await selectedIndex(p), -1);
  await input.press('Enter');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 1, 'message');
  assert.equal(env.chat.framesOfType('message')[0].frame.text, '/fa');

  // Enter on a selected row picks it instead of sending.
  env.chat.send({ type: 'reply', text: 'ok' });
  await env.waitFor(() => p.locator('#btn-send').isEnabled(), 'idle');
  await input.pressSequentially('/we');
  await input.press('ArrowDown');
  await input.press('Enter');
  assert.equal(await input.inputValue(), '/weekly-report ');
  assert.equal(await env.visible('#cmd-dropdown'), false);
  assert.equal(env.chat.framesOfType('message').length, 1);

  // Escape closes the list and leaves the text.
  await input.fill('');
  await input.pressSequentially('/t');
  await input.press('Escape');
  assert.equal(await env.visible('#cmd-dropdown'), false);
  assert.equal(await input.inputValue(), '/t');
});

test('arrow keys keep the selected row in view past the drop-down\'s fold', async () => {
  const env = await openChat();
  const p = env.page;
  const input = p.locator('#chat-input');
  await input.pressSequentially('/');
  const view = () => p.evaluate(() => {
    const box = document.getElementById('cmd-dropdown');
    const area = box.getBoundingClientRect();
    const row = box.querySelector('.cmd-item.selected').getBoundingClientRect();
    return { inView: row.top >= area.top + box.clientTop - 0.5 && row.bottom <= area.top + box.clientTop + box.clientHeight + 0.5,
      scrollTop: box.scrollTop, overflows: box.scrollHeight > box.clientHeight };
  });
  for (let i = 0; i < 12; i++) {
    await input.press('ArrowDown');
    assert.equal((await view()).inView, true, `down to row ${i}`);
  }
  const bottom = await view();
  assert.equal(bottom.overflows, true);
  assert.ok(bottom.scrollTop > 0);
  for (let i = 10; i >= 0; i--) {
    await input.press('ArrowUp');
    assert.equal((await view()).inView, true, `up to row ${i}`);
  }
  assert.equal((await view()).scrollTop, 0, 'the first row brings the header back');
});

test('Tab and pointer picks fill the command with its hint selected or the caret at the end', async () => {
  const env = await openChat();
  const p = env.page;
  const input = p.locator('#chat-input');
  const selection = () => p.evaluate(() => {
    const el = document.getElementById('chat-input');
    return [el.value, el.selectionStart, el.selectionEnd, document.activeElement === el];
  });

  await input.pressSequentially('/rew');
  await input.press('Tab');
  assert.deepEqual(await selection(), ['/rewrite-page <url>', 14, 19, true]);
  assert.equal(await env.visible('#cmd-dropdown'), false);
  await input.pressSequentially('https://x.test');
  assert.equal(await input.inputValue(), '/rewrite-page https://x.test');

  await input.fill('');
  await input.pressSequentially('/ae');
  await input.press('Tab');
  assert.deepEqual(await selection(), ['/aeo-audit ', 11, 11, true]);

  await input.fill('');
  await input.pressSequentially('/');
  await p.locator('.cmd-item').nth(4).dispatchEvent('mousedown');
  assert.deepEqual(await selection(), ['/fact-check [url or articleId]', 12, 30, true]);
  assert.equal(await env.visible('#cmd-dropdown'), false);
});

test('Enter with nothing typed does nothing; Shift+Enter adds a line; the height stops at 120 px', async () => {
  const env = await openChat();
  const p = env.page;
  const input = p.locator('#chat-input');
  await input.press('Enter');
  await input.fill('   ');
  await input.press('Enter');
  assert.equal(env.chat.framesOfType('message').length, 0);
  assert.equal(await input.inputValue(), '   ');

  await input.fill('line one');
  await input.press('Shift+Enter');
  await input.pressSequentially('line two');
  assert.equal(await input.inputValue(), 'line one\nline two');
  const small = await input.evaluate((el) => el.getBoundingClientRect().height);
  for (let i = 0; i < 12; i++) await input.press('Shift+Enter');
  await input.press('Shift');
  const tall = await input.evaluate((el) => parseFloat(el.style.height));
  assert.ok(small < 80, `small ${small}`);
  assert.equal(tall, 120);
  assert.equal(env.chat.framesOfType('message').length, 0);
});

test('after a send by Enter or by a click on the send button, what is typed next goes into the composer', async () => {
  const env = await openChat();
  const p = env.page;
  for (const [how, send] of [['click', () => p.click('#btn-send')], ['Enter', () => p.keyboard.press('Enter')]]) {
    const sent = env.chat.framesOfType('message').length;
    await p.click('#chat-input');
    await p.keyboard.type('first by ' + how);
    await send();
    await env.chat.waitFor(() => env.chat.framesOfType('message').length === sent + 1, 'message by ' + how);
    await p.keyboard.type('next');
    assert.equal(await p.inputValue('#chat-input'), 'next', how);
    assert.equal(await p.evaluate(() => document.activeElement.id), 'chat-input', how);
    env.chat.send({ type: 'reply', text: 'ok' });
    await env.waitFor(() => p.locator('#btn-send').isEnabled(), 'reply to ' + how);
    await p.fill('#chat-input', '');
  }
  assert.deepEqual(env.chat.framesOfType('message').map((f) => f.frame.text), ['first by click', 'first by Enter']);
});

test('quick actions replace the composer text, focus it and open no drop-down', async () => {
  const env = await openChat();
  const p = env.page;
  const pills = await p.locator('#quick-actions .quick-pill').evaluateAll((els) => els.map((e) => e.textContent));
  assert.deepEqual(pills, ['Find opportunities', 'Generate article', 'Track visibility', 'Optimize page', 'Fact check',
    'Rewrite page', 'Add keywords', 'AEO audit', 'Weekly report', 'Publish articles', 'Apply comments']);
  await p.fill('#chat-input', 'draft text');
  await p.click('.quick-pill:text-is("Generate article")');
  assert.equal(await p.inputValue('#chat-input'), '/generate-article ');
  assert.equal(await p.evaluate(() => document.activeElement.id), 'chat-input');
  assert.equal(await env.visible('#cmd-dropdown'), false);
  assert.equal(env.chat.framesOfType('message').length, 0);
  await p.click('.quick-pill:text-is("AEO audit")');
  assert.equal(await p.inputValue('#chat-input'), '/aeo-audit ');
});

test('at the minimum window size the sidebar keeps its width and only the message list scrolls', async () => {
  const env = await open({ viewport: { width: 900, height: 600 } });
  const p = env.page;
  await env.finishChatStart();
  await p.fill('#chat-input', 'first');
  await p.press('#chat-input', 'Enter');
  await env.tick(600);
  for (let i = 0; i < 12; i++) env.chat.send({ type: 'reply', text: `Reply ${i}\n\n- a\n- b\n- c` });
  await env.waitFor(() => p.locator('.message.claude').count().then((n) => n === 12), 'replies');
  const box = await p.evaluate(() => {
    const rect = (sel) => document.querySelector(sel).getBoundingClientRect();
    const list = document.getElementById('chat-messages');
    return {
      sidebar: rect('.sidebar').width,
      composerBottom: rect('.composer-box').bottom,
      listScrolls: list.scrollHeight > list.clientHeight,
      mainScroll: document.querySelector('.main-content').scrollHeight - document.querySelector('.main-content').clientHeight,
      dropdown: getComputedStyle(document.getElementById('cmd-dropdown')).display,
    };
  });
  assert.equal(box.sidebar, 200);
  assert.ok(box.composerBottom <= 600, `composer bottom ${box.composerBottom}`);
  assert.equal(box.listScrolls, true);
  assert.ok(box.mainScroll <= 1, `content area scrolled by ${box.mainScroll}`);
  assert.equal(box.dropdown, 'none');
});
