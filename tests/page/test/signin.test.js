'use strict';
// Device-code sign-in, the manual key and the onboarding screen.

const { test } = require('node:test');
const { setup, assert, SERVICE_ORIGIN } = require('./harness.js');

const open = setup();

const TOOL_ONLY = { api_key_configured: false, brand_configured: false, claude_installed: true, ready: false };
const READY = { api_key_configured: true, brand_configured: false, claude_installed: true, ready: true };

async function openWizard(handlers = {}) {
  let report = TOOL_ONLY;
  const env = await open({
    handlers: Object.assign({ check_setup: () => report }, handlers),
  });
  env.setReport = (r) => { report = r; };
  await env.waitFor(() => env.hasClass('#step-claude', 'done'), 'wizard');
  return env;
}

// Runs polls until the page has made `count` of them in total.
async function runPolls(env, count) {
  await env.waitForCalls('create_device_code');
  await env.waitForAnswers('create_device_code', env.callsOf('create_device_code').length);
  for (let n = env.callsOf('poll_device_code').length; n < count; n++) {
    await env.tick(2000);
    await env.waitForAnswers('poll_device_code', n + 1);
  }
}

test('approved sign-in saves the key, applies a fresh report and keeps polling past an approval without key', async () => {
  const polls = [
    () => { throw 'network down'; },
    () => ({ status: 'pending' }),
    () => ({ status: 'approved' }),
    () => ({ status: 'approved', apiKey: 'vrn_secret' }),
  ];
  const env = await openWizard({
    create_device_code: () => ({ code: 'AB CD/1' }),
    poll_device_code: (args, e) => polls[e.callsOf('poll_device_code').length - 1](),
    save_api_key: (args, e) => { e.setReport(READY); return null; },
  });
  const p = env.page;
  await p.click('#btn-signin');
  await env.waitText('#btn-signin', 'Waiting...');
  assert.equal(await p.locator('#btn-signin').isDisabled(), true);
  assert.equal(await env.text('#auth-status-text'), 'Approve in your browser...');
  assert.equal(await env.text('#device-code-value'), 'AB CD/1');
  assert.equal(await env.visible('#device-code-display'), true);
  // Without verifyUrl the fallback approval page carries the encoded code.
  await env.waitForCalls('open_url');
  assert.equal(env.callsOf('open_url')[0].args.url, SERVICE_ORIGIN + '/auth/device?code=AB%20CD%2F1');

  await runPolls(env, 3);
  assert.equal(env.callsOf('save_api_key').length, 0);
  assert.equal(await env.text('#btn-signin'), 'Waiting...');
  assert.deepEqual(env.callsOf('poll_device_code')[0].args, { code: 'AB CD/1' });

  await runPolls(env, 4);
  await env.waitFor(() => env.hasClass('#step-apikey', 'done'), 'step 2 done');
  assert.deepEqual(env.callsOf('save_api_key')[0].args, { key: 'vrn_secret' });
  assert.equal(await env.visible('#device-code-display'), false);
  assert.equal(await env.visible('#btn-signin'), false);
  assert.equal(await env.text('#auth-status-text'), 'Connected');
  assert.equal(await env.visible('#check-apikey'), true);
  assert.equal(await env.text('#toast'), 'Connected to Vorna!');
  assert.equal(await p.locator('#btn-continue').isEnabled(), true);
  // No further polls once approved.
  await env.tick(10000);
  assert.equal(env.callsOf('poll_device_code').length, 4);
  // The key never shows in the page.
  assert.equal((await p.content()).includes('vrn_secret'), false);
});

test('an expired code on the first poll hides the code box and re-enables Sign in', async () => {
  const env = await openWizard({
    create_device_code: () => ({ code: 'X1', verifyUrl: 'https://approve.vorna.test/x1' }),
    poll_device_code: () => ({ status: 'expired' }),
  });
  await env.page.click('#btn-signin');
  await env.waitForCalls('open_url');
  assert.equal(env.callsOf('open_url')[0].args.url, 'https://approve.vorna.test/x1');
  await runPolls(env, 1);
  await env.waitText('#auth-status-text', 'Code expired. Try again.');
  assert.equal(await env.visible('#device-code-display'), false);
  assert.equal(await env.text('#btn-signin'), 'Sign in');
  assert.equal(await env.page.locator('#btn-signin').isEnabled(), true);
});

test('after 150 polls without a key the sign-in times out with the code still shown', async () => {
  const env = await openWizard({
    poll_device_code: (args, e) => (e.callsOf('poll_device_code').length % 2 ? { status: 'approved' } : null),
  });
  // A null answer is a failure, not a pending poll: check that first.
  await env.page.click('#btn-signin');
  await runPolls(env, 2);
  await env.waitFor(() => env.text('#auth-status-text').then((t) => t.startsWith('Failed: ')), 'failure text');
  assert.equal(await env.text('#btn-signin'), 'Sign in');
  assert.equal(await env.page.locator('#btn-signin').isEnabled(), true);

  env.handlers.poll_device_code = (args, e) =>
    (e.callsOf('poll_device_code').length % 3 === 0 ? (() => { throw 'flaky'; })() : { status: 'approved' });
  const before = env.callsOf('poll_device_code').length;
  await env.page.click('#btn-signin');
  await env.waitText('#btn-signin', 'Waiting...');
  await runPolls(env, before + 149);
  assert.equal(await env.text('#auth-status-text'), 'Approve in your browser...');
  await runPolls(env, before + 150);
  await env.waitText('#auth-status-text', 'Timed out. Try again.');
  assert.equal(await env.text('#btn-signin'), 'Sign in');
  assert.equal(await env.page.locator('#btn-signin').isEnabled(), true);
  assert.equal(await env.visible('#device-code-display'), true);
  await env.tick(10000);
  assert.equal(env.callsOf('poll_device_code').length, before + 150);
  assert.equal(env.callsOf('save_api_key').length, 0);
});

test('sign-in start failures: no connection, no code, a failing save', async () => {
  const cases = [
    { create: () => { throw 'dns error'; }, text: 'Could not connect to Vorna. Use manual API key below.' },
    { create: () => ({ verifyUrl: 'https://x.test' }), text: 'Could not create auth code. Use manual API key below.' },
    { create: () => null, text: 'Could not create auth code. Use manual API key below.' },
    {
      create: () => ({ code: 'C' }),
      poll: () => ({ status: 'approved', apiKey: 'k' }),
      save: () => { throw 'Permission denied (os error 13)'; },
      text: 'Failed: Permission denied (os error 13)',
    },
  ];
  for (const c of cases) {
    const env = await openWizard({
      create_device_code: c.create,
      poll_device_code: c.poll || (() => ({ status: 'pending' })),
      save_api_key: c.save || (() => null),
    });
    await env.page.click('#btn-signin');
    if (c.poll) await runPolls(env, 1);
    await env.waitText('#auth-status-text', c.text);
    assert.equal(await env.text('#btn-signin'), 'Sign in');
    assert.equal(await env.page.locator('#btn-signin').isEnabled(), true);
  }
});

test('manual key: blanks do nothing, a key is saved trimmed, a failure toasts', async () => {
  const env = await openWizard({ save_api_key: (args, e) => { e.setReport(READY); return null; } });
  const p = env.page;
  await p.click('.manual-key summary');
  await p.fill('#api-key-input', '   ');
  await p.click('.manual-key button');
  await env.tick(100);
  assert.equal(env.callsOf('save_api_key').length, 0);
  assert.equal(await env.visible('#toast'), false);

  await p.fill('#api-key-input', '  vrn_abc  ');
  await p.click('.manual-key button');
  await env.waitFor(() => env.visible('#toast'), 'toast');
  assert.equal(await env.text('#toast'), 'API key saved');
  assert.deepEqual(env.callsOf('save_api_key')[0].args, { key: 'vrn_abc' });
  assert.equal(await env.hasClass('#step-apikey', 'done'), true);
  assert.equal(await p.locator('#btn-continue').isEnabled(), true);
  assert.equal(await p.inputValue('#api-key-input'), '  vrn_abc  ');

  await env.tick(3000);
  env.handlers.check_setup = () => { throw 'report failed'; };
  await p.click('.manual-key button');
  await env.waitText('#toast', 'Failed: report failed');
});

test('onboarding: open the dashboard, then the check answers error, nothing, rejection, and a website', async () => {
  let answer = { data: [] };
  const env = await open({ handlers: { list_websites: () => answer } });
  const p = env.page;
  await env.waitFor(() => env.visible('#onboarding-screen'), 'onboarding');
  await p.click('#onboarding-screen .btn-primary');
  await env.waitForCalls('open_url');
  assert.equal(env.callsOf('open_url')[0].args.url, SERVICE_ORIGIN + '/dashboard');
  const status = () => p.locator('#onboard-status').textContent(); // shown upper case by the stylesheet
  assert.equal(await status(), 'Complete the setup in your browser, then click "I\'m done, continue"');

  let release;
  env.handlers.list_websites = () => new Promise((r) => { release = () => r(answer); });
  answer = { data: [], error: 'Forbidden <scope>' };
  await p.click('.onboarding-done');
  await env.waitText('#onboard-status', 'Checking...');
  release();
  await env.waitText('#onboard-status', 'Forbidden <scope>. Make sure your API key has the right permissions.');

  env.handlers.list_websites = () => answer;
  answer = {};
  await p.click('.onboarding-done');
  await env.waitFor(() => status().then((t) => t.startsWith('No website found yet')), 'no website');
  assert.ok((await status()).includes('vorna.test/dashboard'));

  env.handlers.list_websites = () => { throw 'timeout'; };
  await p.click('.onboarding-done');
  await env.waitText('#onboard-status', 'Could not connect: timeout');

  env.handlers.list_websites = () => ({ data: [{ id: 'w9', name: 'Nine' }] });
  await p.click('.onboarding-done');
  await env.waitFor(() => env.visible('#app'), 'main view');
  await env.waitForCalls('get_brand_context_from_api');
  assert.equal(await env.text('#toast'), 'Website found!');
  assert.equal(await p.inputValue('#website-select'), 'w9');
  assert.equal(await env.visible('#chat-dir-picker'), true);
  assert.equal(await env.visible('#loading-overlay'), false);
  assert.equal(env.callsOf('start_channel_session').length, 0);
});

test('the onboarding screen Sign out returns to the wizard', async () => {
  const env = await open({ handlers: { list_websites: () => ({ data: [] }) } });
  await env.waitFor(() => env.visible('#onboarding-screen'), 'onboarding');
  await env.page.click('.onboarding-signout');
  await env.waitFor(() => env.visible('#setup-screen'), 'wizard');
  assert.deepEqual(env.callsOf('save_api_key')[0].args, { key: '' });
  assert.equal(await env.text('#toast'), 'Signed out');
});
