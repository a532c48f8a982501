'use strict';
// Deep links: the signal listener, the single-flight drain, website switches,
// command texts and the prefill once the chat is ready.

const { test } = require('node:test');
const { setup, assert } = require('./harness.js');

const open = setup();

const SITES = { data: [{ id: 'w1', companyName: 'One' }, { id: 'w2', companyName: 'Two' }] };
const link = (action, params) => ({ action, params, url: `vorna://${action}` });

function signal(env) {
  return env.page.evaluate(() => window.__vornaEmitFromNative('deep-link-signal', null));
}

// Signals one batch of links to a page whose chat is open and returns the composer text.
async function deliver(env, links) {
  const drains = env.callsOf('take_pending_deep_links').length;
  env.handlers.take_pending_deep_links = () => links;
  await signal(env);
  await env.waitForAnswers('take_pending_deep_links', drains + 1);
  await env.tick(0);
  await env.tick(500);
  return env.page.inputValue('#chat-input');
}

const COMMANDS = [
  ['generate-article', { query: 'best crm', websiteId: 'w1', opportunityId: 'o1' },
    '/generate-article query="best crm" websiteId="w1" opportunityId="o1"'],
  ['generate-article', { query: 'say "hi"', websiteId: 'w"9' }, '/generate-article query="say \\"hi\\"" websiteId="w"9"'],
  ['generate-article', { title: 'A title' }, '/generate-article query="A title"'],
  ['generate-article', { query: '', title: 'Fallback', opportunityId: 'o2' }, '/generate-article query="Fallback" opportunityId="o2"'],
  ['generate-article', { query: 'Q', title: 'T' }, '/generate-article query="Q"'],
  ['generate-article', {}, '/generate-article'],
  ['generate-article', undefined, '/generate-article'],
  ['rewrite-page', { pageUrl: 'https://acme.test/p?a=1', articleId: 'a1' }, '/rewrite-page https://acme.test/p?a=1 articleId="a1"'],
  ['rewrite-page', { pageUrl: 'https://acme.test/p' }, '/rewrite-page https://acme.test/p'],
  ['rewrite-page', { articleId: 'a1' }, '/rewrite-page'],
];

test('links turn into chat commands that are put into the composer, never sent', async () => {
  const env = await open({ handlers: { list_websites: () => SITES } });
  await env.finishChatStart();
  for (const [action, params, expected] of COMMANDS) {
    await env.page.fill('#chat-input', 'typed by the user');
    assert.equal(await deliver(env, [link(action, params)]), expected, JSON.stringify(params));
  }
  assert.equal(await env.page.evaluate(() => document.activeElement.id), 'chat-input');
  assert.equal(env.chat.framesOfType('message').length, 0);
  assert.equal(env.callsOf('start_channel_session').length, 1, 'the open session is reused');
  assert.ok(env.consoleHas('[deep-link] navigating to chat, cmd='));
});

test('a link selects its website unless it is already selected; other actions only switch', async () => {
  const env = await open({ handlers: { list_websites: () => SITES } });
  const p = env.page;
  await env.finishChatStart();
  await p.click('.nav-item[data-screen="settings"]');
  const brands = () => env.callsOf('get_brand_context_from_api').map((c) => c.args.websiteId);
  await env.waitFor(() => brands().length >= 2, 'entry brand loads');
  const before = brands().length;

  await deliver(env, [link('generate-article', { websiteId: 'w1' })]);
  assert.equal(brands().length, before, 'no change event for the selected website');

  await p.fill('#chat-input', 'keep me');
  await p.click('.nav-item[data-screen="settings"]');
  assert.equal(await deliver(env, [link('open-dashboard', { websiteId: 'w2' })]), 'keep me');
  await env.waitFor(() => brands().length === before + 1, 'brand of w2');
  assert.equal(brands()[before], 'w2');
  assert.equal(await p.inputValue('#website-select'), 'w2');
  assert.equal(await p.evaluate(() => localStorage.getItem('vorna-last-website')), 'w2');
  assert.ok(env.consoleHas('[deep-link] unknown action:'));
  assert.equal(await env.visible('#screen-settings'), true, 'no navigation for an unknown action');

  // Skipped silently: not an array, elements without an action.
  await deliver(env, { not: 'an array' });
  await deliver(env, [null, 'x', { params: { websiteId: 'w1' } }, { action: '' }]);
  assert.equal(await p.inputValue('#website-select'), 'w2');
  assert.equal(await env.visible('#screen-settings'), true);

  env.handlers.take_pending_deep_links = () => { throw 'poisoned'; };
  await signal(env);
  await env.waitFor(() => env.console.some((m) => m.type === 'warning' && m.text.includes('take_pending_deep_links failed:')),
    'warning');
});

test('signals before entry are ignored; the drain at Get Started takes the queued link', async () => {
  const env = await open({
    handlers: {
      check_setup: () => ({ api_key_configured: true, brand_configured: false, claude_installed: true, ready: false }),
      take_pending_deep_links: () => [link('rewrite-page', { pageUrl: 'https://acme.test/x' })],
    },
  });
  const p = env.page;
  await env.waitFor(() => env.hasClass('#step-claude', 'done'), 'wizard');
  await signal(env);
  await env.tick(1000);
  assert.equal(env.callsOf('take_pending_deep_links').length, 0);

  // The user types meanwhile; the prefill replaces the text once the chat is ready.
  await p.click('#btn-continue');
  await env.waitForAnswers('take_pending_deep_links');
  await env.tick(0);
  await env.waitForCalls('start_channel_session');
  await env.finishChatStart(env.callsOf('start_channel_session').length);
  await p.fill('#chat-input', 'half-typed');
  await env.tick(500);
  assert.equal(await p.inputValue('#chat-input'), '/rewrite-page https://acme.test/x');
});

// A link given at start moves to the chat while the start that entry began is
// still under way, for the same folder: the page waits for that start instead
// of opening a second console, and the command lands in its chat.
test('a link at entry joins the chat start under way: one console, the command in its composer', async () => {
  const cases = [
    { what: 'fresh home, the default folder still being made', storage: undefined, held: 'ensure_dir' },
    { what: 'fresh home, the start still unanswered', storage: undefined, held: 'start_channel_session' },
    { what: 'stored recent folder', storage: { 'vorna-recent-dirs': JSON.stringify(['/work/proj']) },
      held: 'start_channel_session' },
  ];
  for (const c of cases) {
    let release = null;
    const handlers = {
      take_pending_deep_links: () => [link('generate-article', { query: 'x', websiteId: 'w1' })],
    };
    const plain = { ensure_dir: () => null, start_channel_session: (args, e) => e.chat.port };
    handlers[c.held] = (args, e) => new Promise((r) => { release = () => r(plain[c.held](args, e)); });
    const env = await open({ storage: c.storage, handlers });
    await env.waitForCalls(c.held);
    await env.waitForAnswers('take_pending_deep_links');
    await env.tick(0);
    await env.waitFor(() => env.consoleHas('[deep-link] navigating to chat'), c.what + ': navigation');
    await env.settle();
    release();
    await env.finishChatStart(1);
    await env.tick(500);
    assert.equal(await env.page.inputValue('#chat-input'), '/generate-article query="x" websiteId="w1"', c.what);
    assert.equal(env.callsOf('start_channel_session').length, 1, c.what + ': one console');
    assert.equal(env.chat.framesOfType('session:create').length, 1, c.what);
  }
});

test('one drain at a time; a signal during a drain is dropped', async () => {
  const env = await open({});
  await env.finishChatStart();
  let release;
  env.handlers.take_pending_deep_links = () => new Promise((r) => { release = () => r([]); });
  const drains = env.callsOf('take_pending_deep_links').length;
  await signal(env);
  await env.waitForCalls('take_pending_deep_links', drains + 1);
  await signal(env);
  await signal(env);
  await env.settle();
  assert.equal(env.callsOf('take_pending_deep_links').length, drains + 1);
  release();
  await env.waitForAnswers('take_pending_deep_links', drains + 1);
  env.handlers.take_pending_deep_links = () => [];
  await signal(env);
  await env.waitForCalls('take_pending_deep_links', drains + 2);
});

test('a link drained on the onboarding screen starts the chat behind it; no prefill after 30 s', async () => {
  const env = await open({
    handlers: {
      list_websites: () => ({ data: [] }),
      take_pending_deep_links: () => [link('generate-article', { query: 'late' })],
    },
  });
  const p = env.page;
  await env.waitForAnswers('take_pending_deep_links');
  await env.tick(0);
  await env.waitForCalls('start_channel_session');
  assert.equal(await env.visible('#onboarding-screen'), true);
  assert.equal(await p.locator('#screen-chat').evaluate((el) => el.classList.contains('active')), true);

  // The session never becomes ready within 30 s: the prefill gives up quietly.
  env.handlers.check_channel_ready = () => false;
  await env.waitForAnswers('start_channel_session');
  for (let i = 0; i < 15; i++) {
    await env.tick(2000);
    await env.waitForAnswers('check_channel_ready', i + 1);
  }
  env.handlers.check_channel_ready = () => true;
  await env.tick(2000);
  await env.waitForAnswers('check_channel_ready', 16);
  await env.tick(1000);
  await env.chat.waitFor(() => env.chat.framesOfType('session:create').length === 1, 'session:create');
  await env.waitFor(() => p.evaluate(() => !document.getElementById('chat-ui').classList.contains('hidden')), 'chat ready');
  await env.tick(2000);
  assert.equal(await p.inputValue('#chat-input'), '');
});
