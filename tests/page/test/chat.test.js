'use strict';
// Chat session start, readiness polling, the WebSocket and its frames,
// recent folders and New chat.

const { test } = require('node:test');
const { setup, assert, closedPort } = require('./harness.js');

const open = setup();

const recent = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vorna-recent-dirs')));
const ENDED = 'This chat session has ended. Click "New chat" to start again.';
const NEW_CHAT = '#chat-ui button:text-is("New chat")';

// Lets the page draw a frame (the list scrolls to its end once per frame).
const drawn = (env) => env.tick(20);
const listAtEnd = (page) => page.evaluate(() => {
  const list = document.getElementById('chat-messages');
  const last = list.lastElementChild.getBoundingClientRect();
  return { atEnd: list.scrollHeight - list.clientHeight - list.scrollTop <= 1, scrolls: list.scrollHeight > list.clientHeight,
    lastShown: last.bottom <= list.getBoundingClientRect().bottom + 1 };
});

// The loading stage: its heading, whether the spinner turns and whether it
// offers New chat, the way out after a failed start.
const STARTING = { title: 'Starting Claude session...', spinner: true, newChat: false };
const FAILED = { title: 'Could not start the Claude session', spinner: false, newChat: true };
const loadingStage = async (env) => ({
  title: await env.text('#chat-loading-title'),
  spinner: await env.visible('#chat-loading-spinner'),
  newChat: await env.visible('#chat-loading-new'),
});
const NO_SESSION = 'The chat server did not start a chat within 30 seconds. Click "New chat" to retry.';
const NO_CHAT_ID = 'The chat server started a chat without a chat id. Click "New chat" to retry.';

test('first start: default folder, session start, readiness, socket, created, send and reply', async () => {
  const env = await open({});
  const p = env.page;
  await env.waitForCalls('start_channel_session');
  assert.deepEqual(env.callsOf('ensure_dir')[0].args, { path: '/home/tester/vorna' });
  assert.deepEqual(await recent(p), ['/home/tester/vorna']);
  const start = env.callsOf('start_channel_session')[0].args;
  assert.equal(start.workingDir, '/home/tester/vorna');
  assert.ok(Number.isInteger(start.port) && start.port >= 8787 && start.port <= 8886, `port ${start.port}`);
  assert.equal(await env.visible('#chat-loading'), true);
  assert.equal(await env.visible('#chat-dir-picker'), false);
  assert.equal(await env.text('#chat-loading-status'), 'Starting your AI assistant...');

  // Ready on the first poll: "Almost ready..." never shows; the socket opens 1000 ms later.
  await env.waitForAnswers('start_channel_session');
  await env.tick(1999);
  assert.equal(env.callsOf('check_channel_ready').length, 0);
  await env.tick(1);
  await env.waitForAnswers('check_channel_ready');
  assert.deepEqual(env.callsOf('check_channel_ready')[0].args, { port: env.chat.port });
  assert.equal(await env.text('#chat-loading-status'), 'Opening WebSocket...');
  await env.tick(999);
  assert.equal(env.chat.upgrades, 0);
  await env.tick(1);
  await env.chat.waitFor(() => env.chat.framesOfType('session:create').length === 1, 'session:create');
  assert.equal(env.chat.frames[0].raw, '{"type":"session:create"}');
  await env.waitFor(() => env.visible('#chat-ui'), 'chat stage');
  assert.equal(await env.visible('#chat-loading'), false);
  assert.equal(await env.hasClass('#chat-ui', 'centered'), true);
  assert.equal(await env.visible('#chat-messages'), false);
  assert.equal(await env.visible('#chat-welcome'), true);
  assert.equal(await env.text('#chat-dir-label'), 'VORNA');
  assert.equal(await p.locator('#chat-dir-label').textContent(), 'vorna');
  assert.equal(await p.evaluate(() => document.activeElement.id), 'chat-input');
  assert.ok(env.consoleHas('[ws] connected'));

  await p.fill('#chat-input', '  Hello <b>team</b> & co  ');
  await p.press('#chat-input', 'Enter');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 1, 'message frame');
  assert.equal(env.chat.framesOfType('message')[0].raw, '{"type":"message","text":"Hello <b>team</b> & co"}');
  assert.equal(await p.inputValue('#chat-input'), '');
  assert.equal(await p.locator('.message.user').textContent(), 'Hello <b>team</b> & co');
  assert.equal(await p.locator('.message.user b').count(), 0);
  assert.equal(await p.locator('.typing-indicator').count(), 1);
  assert.equal(await p.locator('.typing-indicator .typing-bubbles span').count(), 3);
  assert.equal(await p.locator('#btn-send').isDisabled(), true);

  // Busy: a second message waits for the reply and keeps its text.
  await p.fill('#chat-input', 'second');
  await p.press('#chat-input', 'Enter');
  assert.equal(await p.inputValue('#chat-input'), 'second');
  assert.equal(env.chat.framesOfType('message').length, 1);

  // The welcome block fades and goes, the list slides in.
  assert.equal(await env.hasClass('#chat-welcome', 'hiding'), true);
  await env.tick(200);
  assert.equal(await p.locator('#chat-welcome').count(), 0);
  assert.equal(await env.hasClass('#chat-ui', 'centered'), false);
  assert.equal(await env.hasClass('#chat-messages', 'entering'), true);
  await env.tick(400);
  assert.equal(await env.hasClass('#chat-messages', 'entering'), false);

  env.chat.send({ type: 'reply', text: 'Hi **there**' });
  await env.waitFor(() => p.locator('.message.claude').count(), 'reply');
  assert.equal(await p.locator('.typing-indicator').count(), 0);
  assert.equal(await p.locator('.message.claude .sender').textContent(), 'Vorna');
  assert.equal(await p.locator('.message.claude .md-content').innerHTML(), '<p dir="auto">Hi <strong>there</strong></p>\n');
  assert.equal(await p.locator('#btn-send').isEnabled(), true);

  await p.click('#btn-send');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 2, 'second message');
  assert.equal(env.chat.framesOfType('message')[1].frame.text, 'second');
});

test('a start that fails, a port that never gets ready, and five failed socket attempts', async () => {
  const env = await open({
    handlers: { start_channel_session: () => { throw 'Vorna CLI not found. Install it first.'; } },
  });
  await env.waitText('#chat-loading-status', 'Failed: Vorna CLI not found. Install it first.');
  assert.deepEqual(await loadingStage(env), FAILED);
  await env.tick(10000);
  assert.equal(env.callsOf('check_channel_ready').length, 0);

  // Never ready (false and rejections alike): 60 polls, then the failure text, no socket.
  env.handlers.start_channel_session = () => env.chat.port;
  env.handlers.check_channel_ready = (a, e) => {
    if (e.callsOf('check_channel_ready').length % 2) return false;
    throw 'connect refused';
  };
  await env.page.click('.nav-item[data-screen="chat"]');
  await env.waitForCalls('start_channel_session', 2);
  assert.deepEqual(await loadingStage(env), STARTING, 'a new start turns the spinner again');
  await env.waitForAnswers('start_channel_session', 2);
  for (let n = 1; n <= 60; n++) {
    await env.tick(2000);
    await env.waitForAnswers('check_channel_ready', n);
    if (n === 1) assert.equal(await env.text('#chat-loading-status'), 'Almost ready...');
  }
  await env.waitText('#chat-loading-status', 'Could not connect. Try clicking "New chat" to retry.');
  assert.deepEqual(await loadingStage(env), FAILED);
  await env.tick(20000);
  assert.equal(env.callsOf('check_channel_ready').length, 60);
  assert.equal(env.chat.upgrades, 0);

  // A port where nobody listens: five attempts 2000 ms apart, then the failure text.
  const dead = await closedPort();
  env.handlers.start_channel_session = () => dead;
  env.handlers.check_channel_ready = () => true;
  await env.page.click('.nav-item[data-screen="chat"]');
  await env.waitForAnswers('start_channel_session', 3);
  await env.tick(2000);
  await env.waitForAnswers('check_channel_ready', 61);
  await env.tick(1000);
  for (let n = 1; n <= 5; n++) {
    await env.waitFor(() => env.consoleHas(`[ws] error, attempt ${n}`), `attempt ${n} error`);
    if (n < 5) await env.tick(2000);
  }
  await env.waitText('#chat-loading-status', 'Connection failed. Click "New chat" to retry.');
  await env.tick(10000);
  assert.equal(env.consoleHas('[ws] error, attempt 6'), false);
  assert.equal(await env.visible('#chat-loading'), true);
  assert.deepEqual(await loadingStage(env), FAILED);

  // New chat, as the text says, leads back to the folder picker.
  await env.page.click('#chat-loading-new');
  assert.equal(await env.visible('#chat-dir-picker'), true);
  assert.equal(await env.visible('#chat-loading'), false);
  assert.equal(await env.page.locator('#dir-recent-list .dir-item').textContent(), 'vorna');
});

test('socket errors are retried and the retry that opens sends session:create', async () => {
  const env = await open({});
  env.chat.rejectNext = 2;
  await env.waitForAnswers('start_channel_session');
  await env.tick(2000);
  await env.waitForAnswers('check_channel_ready');
  await env.tick(1000);
  await env.waitFor(() => env.consoleHas('[ws] error, attempt 1'), 'first error');
  await env.tick(2000);
  await env.waitFor(() => env.consoleHas('[ws] error, attempt 2'), 'second error');
  await env.waitText('#chat-loading-status', 'Connecting...');
  await env.tick(2000);
  await env.chat.waitFor(() => env.chat.framesOfType('session:create').length === 1, 'session:create');
  assert.equal(env.chat.upgrades, 3);
  await env.waitFor(() => env.visible('#chat-ui'), 'chat stage');

  // An error of the opened socket is retried too, also after Chat reused it.
  await env.page.click('.nav-item[data-screen="chat"]');
  await env.tick(10);
  assert.equal(env.callsOf('start_channel_session').length, 1, 'reused');
  env.chat.current._socket.write(Buffer.from([0x81, 0x02, 0xff, 0xfe])); // a text frame that is not UTF-8
  await env.waitFor(() => env.consoleHas('[ws] error, attempt 3'), 'error of the open socket');
  await env.tick(2000);
  await env.chat.waitFor(() => env.chat.framesOfType('session:create').length === 2, 'second session:create');
  assert.equal(env.chat.upgrades, 4);
});

test('a joined history opens at its newest message; junk frames are ignored; a close mid-reply ends the session', async () => {
  const env = await open({ viewport: { width: 900, height: 600 } });
  const p = env.page;
  env.chat.autoCreate = false;
  await env.finishChatStart();
  env.chat.send('not json');
  env.chat.send({ type: 'sessions:list', chats: [1] });
  env.chat.send({ type: 'whatever' });
  const history = [{ type: 'user', text: 'old <i>question</i>' }, { type: 'bot', text: 'old *answer*' }];
  for (let i = 2; i < 40; i++) history.push({ type: i % 2 ? 'bot' : 'user', text: `message ${i}\nsecond line` });
  env.chat.send({ type: 'session:joined', chatId: 'c7', messages: history });
  await env.waitFor(() => env.visible('#chat-ui'), 'chat stage');
  await drawn(env);
  assert.deepEqual(await p.locator('#chat-messages > .message').evaluateAll((els) => els.slice(0, 3).map((e) => e.className)),
    ['message user', 'message claude', 'message user']);
  assert.equal(await p.locator('#chat-messages > .message').count(), 40);
  assert.equal(await p.locator('.message.user').first().textContent(), 'old <i>question</i>');
  assert.equal(await p.locator('.md-content').first().innerHTML(), '<p dir="auto">old <em>answer</em></p>\n');
  assert.equal(await env.hasClass('#chat-ui', 'centered'), false);
  assert.equal(await p.locator('#chat-welcome').count(), 0, 'no welcome block beside a history');
  assert.deepEqual(await listAtEnd(p), { atEnd: true, scrolls: true, lastShown: true });
  assert.equal(await env.text('#chat-dir-label'), '', 'joined leaves the folder label alone');

  // Back from another screen, the chat shows its newest message again.
  await p.click('.nav-item[data-screen="settings"]');
  await p.click('.nav-item[data-screen="chat"]');
  await drawn(env);
  assert.deepEqual(await listAtEnd(p), { atEnd: true, scrolls: true, lastShown: true });
  assert.equal(env.callsOf('start_channel_session').length, 1);

  // A reply with no pending message is appended all the same; no text gives an
  // empty body.
  env.chat.send({ type: 'reply' });
  await env.waitFor(() => p.locator('.message.claude').count().then((n) => n === 21), 'reply');
  assert.equal(await p.locator('.md-content').last().innerHTML(), '');

  await p.fill('#chat-input', 'are you there?');
  await p.press('#chat-input', 'Enter');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 1, 'message');
  assert.equal(await p.locator('#btn-send').isDisabled(), true);
  assert.equal(await p.locator('.typing-indicator').count(), 1);

  // The server goes away mid-reply: no more typing dots, the list says the
  // session ended and how to start again.
  env.chat.current.close();
  await env.waitFor(() => env.consoleHas('[ws] closed'), 'close');
  await env.waitFor(() => p.locator('#btn-send').isEnabled(), 'send enabled');
  await drawn(env);
  assert.equal(await p.locator('.typing-indicator').count(), 0);
  assert.equal(await p.locator('#chat-messages > :last-child').textContent(), ENDED);
  assert.equal((await listAtEnd(p)).atEnd, true);
  assert.equal(await env.visible('#chat-ui'), true);
  assert.equal(await env.visible(NEW_CHAT), true);

  // The composer keeps what is typed and says why nothing was sent.
  await p.fill('#chat-input', 'lost?');
  await p.press('#chat-input', 'Enter');
  assert.equal(await p.inputValue('#chat-input'), 'lost?');
  assert.equal(await env.text('#toast'), ENDED);
  await env.tick(5000);
  assert.equal(env.chat.framesOfType('message').length, 1);
  assert.equal(env.chat.upgrades, 1, 'no reconnect after a plain close');

  // New chat starts again.
  await p.click(NEW_CHAT);
  await p.locator('#dir-recent-list .dir-item').first().click();
  env.chat.autoCreate = true;
  await env.finishChatStart(2);
  assert.equal(await p.locator('#chat-messages > *').count(), 0);
  assert.equal(await env.visible('#chat-welcome'), true);
});

test('Chat while session:create is unanswered waits for the chat; a close then offers New chat', async () => {
  const env = await open({});
  const p = env.page;
  env.chat.autoCreate = false;
  await env.finishChatStart();
  await p.click('.nav-item[data-screen="chat"]');
  await env.tick(10);
  assert.equal(await env.visible('#chat-loading'), true);
  assert.equal(await env.visible('#chat-ui'), false, 'no chat without a chat id');
  assert.equal(env.callsOf('start_channel_session').length, 1, 'the open socket is kept');
  // A message pushed in before the chat exists stays in the composer.
  assert.equal(await p.evaluate(() => {
    const input = document.getElementById('chat-input');
    input.value = 'early';
    window.sendChatFromInput();
    return input.value;
  }), 'early');
  env.chat.send({ type: 'session:created', chatId: 'c9' });
  await env.waitFor(() => env.visible('#chat-ui'), 'chat stage');
  await p.press('#chat-input', 'Enter');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 1, 'message');
  assert.equal(env.chat.framesOfType('message')[0].frame.text, 'early');

  // A socket closed before its chat was created: the loading stage ends with the way out.
  await p.click(NEW_CHAT);
  await p.locator('#dir-recent-list .dir-item').first().click();
  await env.finishChatStart(2);
  env.chat.current.close();
  await env.waitText('#chat-loading-status', ENDED);
  assert.deepEqual(await loadingStage(env), FAILED);
});

test('a session:create left unanswered fails 30 s after the open; New chat and Chat then start afresh', async () => {
  const env = await open({});
  const p = env.page;
  env.chat.autoCreate = false;
  await env.finishChatStart();
  assert.deepEqual(await loadingStage(env), STARTING);
  // Chat reuses the waiting socket and the wait goes on from the open.
  await env.tick(20000);
  await p.click('.nav-item[data-screen="chat"]');
  await env.tick(9990);
  assert.equal(env.callsOf('start_channel_session').length, 1);
  assert.equal(await env.text('#chat-loading-status'), 'Connecting...');
  assert.deepEqual(await loadingStage(env), STARTING);
  await env.tick(10);
  await env.waitText('#chat-loading-status', NO_SESSION);
  assert.deepEqual(await loadingStage(env), FAILED);
  assert.equal(await env.visible('#chat-ui'), false);
  await env.chat.waitFor(() => env.chat.current.readyState === 3, 'socket closed');
  // The failure stays until the user acts: nothing is retried by itself.
  await env.tick(10000);
  assert.equal(await env.text('#chat-loading-status'), NO_SESSION);
  assert.equal(env.callsOf('start_channel_session').length, 1);
  assert.equal(env.chat.upgrades, 1);

  // The New chat control works: back to the folders, and a folder starts anew.
  await p.click('#chat-loading-new');
  assert.equal(await env.visible('#chat-dir-picker'), true);
  await p.locator('#dir-recent-list .dir-item').first().click();
  await env.waitForCalls('start_channel_session', 2);
  assert.deepEqual(await loadingStage(env), STARTING);
  await env.finishChatStart(2);
  await env.tick(30000);
  await env.waitText('#chat-loading-status', NO_SESSION);

  // So does the Chat item, which needs no socket of the earlier start.
  env.chat.autoCreate = true;
  await p.click('.nav-item[data-screen="chat"]');
  await env.waitForCalls('start_channel_session', 3);
  assert.deepEqual(await loadingStage(env), STARTING);
  await env.finishChatStart(3);
  assert.equal(await env.visible('#chat-loading'), false);
  // A chat that was created in time is not ended by the wait.
  await env.tick(60000);
  assert.equal(await env.visible('#chat-ui'), true);
  await p.fill('#chat-input', 'hi');
  await p.press('#chat-input', 'Enter');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 1, 'message');
});

test('a session frame without a chat id ends the start at once; an open chat ignores one', async () => {
  const env = await open({});
  const p = env.page;
  env.chat.autoCreate = false;
  const frames = [
    { type: 'session:created' },
    { type: 'session:created', chatId: '' },
    { type: 'session:joined', chatId: null, messages: [{ type: 'user', text: 'old' }] },
  ];
  for (let i = 0; i < frames.length; i++) {
    if (i > 0) {
      await p.click('#chat-loading-new');
      await p.locator('#dir-recent-list .dir-item').first().click();
    }
    await env.finishChatStart(i + 1);
    env.chat.send(frames[i]);
    await env.waitText('#chat-loading-status', NO_CHAT_ID);
    assert.deepEqual(await loadingStage(env), FAILED, JSON.stringify(frames[i]));
    assert.equal(await env.visible('#chat-ui'), false);
    assert.equal(await p.locator('#chat-messages > *').count(), 0);
    await env.chat.waitFor(() => env.chat.current.readyState === 3, 'socket closed');
  }
  await p.click('.nav-item[data-screen="chat"]');
  await env.finishChatStart(4);
  env.chat.send({ type: 'session:created', chatId: 'c1' });
  await env.waitFor(() => env.visible('#chat-ui'), 'chat stage');
  env.chat.send({ type: 'session:created' });
  await env.tick(100);
  assert.equal(await env.visible('#chat-ui'), true);
  assert.equal(env.chat.current.readyState, 1);
  await p.fill('#chat-input', 'still here');
  await p.press('#chat-input', 'Enter');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 1, 'message');
});

test('the list is at its end after every reply', async () => {
  const env = await open({ viewport: { width: 900, height: 600 } });
  const p = env.page;
  await env.finishChatStart();
  await p.fill('#chat-input', 'go');
  await p.press('#chat-input', 'Enter');
  await env.tick(600);
  for (let i = 1; i <= 12; i++) {
    env.chat.send({ type: 'reply', text: `Reply ${i}\n- a\n- b\n\`\`\`\nx\ny\n\`\`\`` });
    await env.waitFor(() => p.locator('.message.claude').count().then((n) => n === i), `reply ${i}`);
    await drawn(env);
    const at = await listAtEnd(p);
    assert.equal(at.atEnd, true, `reply ${i}`);
    assert.equal(at.lastShown, true, `reply ${i}`);
  }
  assert.equal((await listAtEnd(p)).scrolls, true);
  assert.equal(env.consoleHas('[ws] reply'), false, 'replies are not logged one by one');
});

test('New chat, recent folders, the folder dialog and reuse of the open session', async () => {
  const env = await open({
    storage: { 'vorna-recent-dirs': JSON.stringify(['/p/one', '/p/two', 'C:\\Users\\me\\site', '/p/ends/']) },
  });
  const p = env.page;
  await env.finishChatStart();
  assert.equal(env.callsOf('get_home_dir').length, 0, 'the first recent folder is used');
  assert.equal(env.callsOf('start_channel_session')[0].args.workingDir, '/p/one');
  assert.equal(await p.locator('#chat-dir-label').textContent(), 'one');

  await p.click(NEW_CHAT);
  await env.waitFor(() => env.visible('#chat-dir-picker'), 'folder picker');
  assert.equal(await env.visible('#chat-ui'), false);
  assert.equal(await env.hasClass('#chat-ui', 'centered'), true);
  await env.waitFor(() => env.consoleHas('[ws] closed'), 'socket closed');
  assert.deepEqual(await p.locator('#dir-recent-list .dir-item').evaluateAll((els) => els.map((e) => e.textContent)),
    ['one', 'two', 'C:\\Users\\me\\site', '/p/ends/']);

  // A recent folder starts a session there without reordering the list.
  await p.locator('#dir-recent-list .dir-item').nth(2).click();
  await env.finishChatStart();
  assert.equal(env.callsOf('start_channel_session')[1].args.workingDir, 'C:\\Users\\me\\site');
  assert.equal(await p.locator('#chat-dir-label').textContent(), 'C:\\Users\\me\\site');
  assert.deepEqual(await recent(p), ['/p/one', '/p/two', 'C:\\Users\\me\\site', '/p/ends/']);

  // Selecting Chat with the same folder open reuses the session and sends nothing.
  await p.fill('#chat-input', 'x');
  await p.press('#chat-input', 'Enter');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 1, 'message');
  await p.click('.nav-item[data-screen="chat"]');
  await env.tick(10);
  assert.equal(await env.visible('#chat-ui'), true);
  assert.equal(await p.locator('.message.user').count(), 1);
  assert.equal(env.callsOf('start_channel_session').length, 2);

  // The folder dialog: cancel does nothing, a failure toasts, a folder moves to the front.
  await p.click(NEW_CHAT);
  env.dialog = () => null;
  await p.click('text=Browse...');
  await env.waitForCalls('dialog.open');
  assert.deepEqual(env.callsOf('dialog.open')[0].args, { directory: true, multiple: false });
  env.dialog = () => { throw 'portal unavailable'; };
  await p.click('text=Browse...');
  await env.waitText('#toast', 'Failed to pick directory: portal unavailable');
  assert.equal(env.callsOf('start_channel_session').length, 2);
  for (const dir of ['/p/two', '/n/a', '/n/b', '/n/c']) {
    env.dialog = () => dir;
    await p.click('text=Browse...');
    await env.waitFor(() => env.callsOf('start_channel_session').some((c) => c.args.workingDir === dir), dir);
    await env.finishChatStart(env.callsOf('start_channel_session').length);
    await p.click(NEW_CHAT);
  }
  assert.deepEqual(await recent(p), ['/n/c', '/n/b', '/n/a', '/p/two', '/p/one']);
});

test('a start for another folder while one is waiting abandons the first', async () => {
  let release;
  const env = await open({
    handlers: {
      start_channel_session: (args, e) => (args.workingDir === '/slow'
        ? new Promise((r) => { release = () => r(e.chat.port); })
        : e.chat.port),
    },
    storage: { 'vorna-recent-dirs': JSON.stringify(['/slow']) },
  });
  await env.waitForCalls('start_channel_session');
  env.dialog = () => '/fast';
  await env.page.evaluate(() => window.pickDirectory());
  await env.waitForCalls('start_channel_session', 2);
  await env.finishChatStart(1);
  release();
  await env.tick(10000);
  assert.equal(env.chat.upgrades, 1, 'only the latest start opens a socket');
  assert.equal(await env.page.locator('#chat-dir-label').textContent(), 'fast');
});

test('default folder failures stop the start silently; invalid stored folders count as empty', async () => {
  const env = await open({
    handlers: { ensure_dir: () => { throw 'Permission denied (os error 13)'; } },
    storage: { 'vorna-recent-dirs': '{not json' },
  });
  await env.waitForCalls('ensure_dir');
  await env.tick(5000);
  assert.equal(env.callsOf('start_channel_session').length, 0);
  assert.equal(await env.visible('#chat-dir-picker'), true);
  assert.equal(await env.visible('#toast'), false);
  assert.equal(await env.page.evaluate(() => localStorage.getItem('vorna-recent-dirs')), '{not json');
  // The home folder answered stays chosen: the next start skips ensure_dir.
  env.handlers.ensure_dir = () => null;
  await env.page.click('.nav-item[data-screen="chat"]');
  await env.waitForCalls('start_channel_session');
  assert.equal(env.callsOf('start_channel_session')[0].args.workingDir, '/home/tester/vorna');
  assert.equal(env.callsOf('ensure_dir').length, 1);
  assert.equal(env.callsOf('get_home_dir').length, 1);
});
