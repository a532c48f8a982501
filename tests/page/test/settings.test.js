'use strict';
// The website selector, the settings screen and sign-out.

const { test } = require('node:test');
const { setup, assert } = require('./harness.js');

const open = setup();

const SITES = {
  data: [
    { id: 'w1', companyName: 'Acme', name: 'acme', url: 'https://acme.test' },
    { id: 'w2', companyName: '', name: 'Beta <b>', url: 'https://beta.test' },
    { id: 'w3', url: 'https://gamma.test' },
    { id: 'w4', companyName: '', name: '' },
  ],
};

const lastWebsite = (p) => p.evaluate(() => localStorage.getItem('vorna-last-website'));

test('websites fill the selector; the stored one is selected, else the first', async () => {
  for (const [stored, selected] of [['w2', 'w2'], ['gone', 'w1'], [null, 'w1']]) {
    const env = await open({
      handlers: { list_websites: () => SITES },
      storage: stored ? { 'vorna-last-website': stored } : {},
    });
    const p = env.page;
    await env.waitForCalls('get_brand_context_from_api');
    const options = await p.locator('#website-select option').evaluateAll((els) => els.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [['', 'Select website...'], ['w1', 'Acme'], ['w2', 'Beta <b>'], ['w3', 'https://gamma.test'], ['w4', 'w4']]);
    assert.equal(await p.inputValue('#website-select'), selected);
    assert.equal(await lastWebsite(p), selected);
    assert.deepEqual(env.callsOf('get_brand_context_from_api')[0].args, { websiteId: selected });
  }
});

test('choosing a website loads its brand; the placeholder changes nothing', async () => {
  const brands = {
    w1: { data: { brandName: 'Acme', tone: 'Warm', audiences: [{ name: 'CMOs' }, 'Founders'], competitors: ['Zed', 'Ypsilon'] } },
    w2: { brandName: 'Beta & Co', brandTone: 'Dry', audiences: [], competitors: [] },
    w3: { error: 'not found' },
  };
  const env = await open({
    handlers: { list_websites: () => SITES, get_brand_context_from_api: (a) => brands[a.websiteId] },
  });
  const p = env.page;
  const fields = () => p.locator('#brand-preview .brand-field').evaluateAll((els) =>
    els.map((e) => [e.querySelector('.brand-label').textContent, e.querySelector('.brand-value').textContent]));
  await env.waitFor(() => p.locator('#brand-preview .brand-field').count(), 'brand fields');
  assert.deepEqual(await fields(), [['Brand', 'Acme'], ['Tone', 'Warm'], ['Audiences', 'CMOs, Founders'],
    ['Competitors', 'Zed, Ypsilon']]);

  await p.selectOption('#website-select', 'w2');
  await env.waitFor(async () => (await fields()).length && (await fields())[0][1] === 'Beta & Co', 'w2 brand');
  assert.deepEqual(await fields(), [['Brand', 'Beta & Co'], ['Tone', 'Dry'], ['Audiences', '\u2014'], ['Competitors', '\u2014']]);
  assert.equal(await lastWebsite(p), 'w2');

  await p.selectOption('#website-select', 'w3');
  await env.waitText('#brand-preview', 'No brand context configured. Set it up in your Vorna dashboard.');

  const calls = env.callsOf('get_brand_context_from_api').length;
  await p.selectOption('#website-select', '');
  await env.tick(100);
  assert.equal(env.callsOf('get_brand_context_from_api').length, calls);
  assert.equal(await lastWebsite(p), 'w3');

  env.handlers.get_brand_context_from_api = () => { throw 'HTTP 500'; };
  await p.selectOption('#website-select', 'w1');
  await env.waitText('#brand-preview', 'Could not load brand context');
});

test('settings load account, devices, instructions, skills and MCP servers as text', async () => {
  const env = await open({
    handlers: {
      get_account_info: () => ({
        data: {
          organization: { name: 'Org <script>', plan: 'team' },
          devices: [
            { name: 'Laptop', isCurrent: true, createdAt: '2026-01-05T10:00:00Z', lastUsedAt: '2026-02-01T10:00:00Z' },
            { name: '<img src=x onerror=window.__xss=1>', isCurrent: false, createdAt: '2026-01-06T10:00:00Z' },
            { name: 'Old', createdAt: 'last spring', lastUsedAt: { at: 1 } },
          ],
        },
      }),
      get_claude_md: () => '# Mine\n\n- rule',
      list_custom_skills: () => [
        { label: 'LinkedIn <Post>', name: 'linkedin-post', path: '/h/.vorna/skills/linkedin-post.md' },
        { label: 'Odd "one"', name: 'a\'b"c', path: '/h/.vorna/skills/x.md' },
      ],
      get_mcp_servers: () => ({ mcpServers: { vorna: { command: 'vorna', args: ['mcp'] }, 'bare<tool>': {} } }),
    },
  });
  const p = env.page;
  await env.waitForCalls('get_mcp_servers');
  await env.waitFor(() => p.locator('#devices-list .skill-item').count(), 'devices');
  await p.click('.nav-item[data-screen="settings"]');

  assert.deepEqual(await p.locator('#account-info .brand-field').evaluateAll((els) => els.map((e) => e.textContent)),
    ['OrganizationOrg <script>', 'Planteam']);
  const devices = await p.locator('#devices-list .skill-item').evaluateAll((els) => els.map((e) => ({
    name: e.querySelector('.skill-item-name').textContent,
    dates: e.querySelector('.skill-item-path').textContent,
    border: e.style.borderColor,
  })));
  const fmt = (iso) => p.evaluate((d) => new Date(d).toLocaleDateString(), iso);
  assert.deepEqual(devices, [
    { name: 'Laptop (this device)', dates: `Created ${await fmt('2026-01-05T10:00:00Z')} \u00B7 Last used ${await fmt('2026-02-01T10:00:00Z')}`,
      border: 'var(--ch-accent)' },
    { name: '<img src=x onerror=window.__xss=1>', dates: `Created ${await fmt('2026-01-06T10:00:00Z')} \u00B7 Last used Never`, border: '' },
    { name: 'Old', dates: 'Created last spring \u00B7 Last used {"at":1}', border: '' },
  ]);
  assert.equal(await p.inputValue('#setting-claude-md'), '# Mine\n\n- rule');
  assert.deepEqual(await p.locator('#mcp-servers-list .skill-item').evaluateAll((els) => els.map((e) => [
    e.querySelector('.skill-item-name').textContent, e.querySelector('.skill-item-path').textContent])),
  [['vorna', 'vorna'], ['bare<tool>', '']]);

  const skills = await p.locator('#skills-list .skill-item').evaluateAll((els) => els.map((e) => [
    e.querySelector('.skill-item-name').textContent, e.querySelector('.skill-item-path').textContent]));
  assert.deepEqual(skills, [['LinkedIn <Post>', '~/.vorna/skills/linkedin-post.md'],
    ['Odd "one"', '~/.vorna/skills/a\'b"c.md']]);
  assert.equal(await p.evaluate(() => window.__xss), undefined);
  assert.equal(await p.locator('#screen-settings script, #screen-settings img').count(), 0);

  // Remove deletes the right file and reloads the list.
  env.handlers.list_custom_skills = () => [{ label: 'LinkedIn <Post>', name: 'linkedin-post', path: '' }];
  await p.locator('#skills-list .skill-item').nth(1).locator('button:text-is("Remove")').click();
  await env.waitText('#toast', 'Skill removed');
  assert.deepEqual(env.callsOf('delete_custom_skill')[0].args, { name: 'a\'b"c' });
  await env.waitFor(() => p.locator('#skills-list .skill-item').count().then((n) => n === 1), 'reloaded list');

  await env.tick(3000);
  env.handlers.delete_custom_skill = () => { throw 'Invalid skill name'; };
  await p.locator('#skills-list button:text-is("Remove")').click();
  await env.waitText('#toast', 'Failed: Invalid skill name');
});

test('partial or failing loads leave their elements or show the fixed texts', async () => {
  const variants = [
    { account: () => ({ error: 'unauthorized' }), info: 'Loading...', devices: 'Loading...' },
    { account: () => ({ data: { devices: [] } }), info: 'Loading...', devices: '' },
    { account: () => { throw 'offline'; }, info: 'Could not load account info', devices: 'Loading...', logged: true },
  ];
  for (const v of variants) {
    const env = await open({
      handlers: {
        get_account_info: v.account,
        get_mcp_servers: () => ({ other: 1 }),
        list_custom_skills: () => { throw 'skills dir broken'; },
      },
    });
    const p = env.page;
    await env.waitForAnswers('get_account_info');
    await env.waitForAnswers('get_mcp_servers');
    assert.equal(await p.locator('#account-info').textContent(), v.info);
    assert.equal(await p.locator('#devices-list').textContent(), v.devices);
    assert.equal(await p.locator('#mcp-servers-list').textContent(), 'No MCP servers configured');
    await env.waitFor(() => env.consoleHas('Skills error:'), 'skills error logged');
    if (v.logged) assert.ok(env.console.some((m) => m.type === 'error' && m.text.includes('Account info error:')));
  }
});

// [how the file is read again, what does it]
const CLAUDE_MD_RETRIES = [
  ['Read again', (p) => p.click('#btn-retry-claude-md')],
  ['opening Settings again', async (p) => {
    await p.click('.nav-item[data-screen="chat"]');
    await p.click('.nav-item[data-screen="settings"]');
  }],
];

for (const [how, retry] of CLAUDE_MD_RETRIES) {
  test(`a CLAUDE.md that cannot be read shows why and is not saved until it reads again (${how})`, async () => {
    const env = await open({ handlers: { get_claude_md: () => { throw 'CLAUDE.md is not UTF-8 text'; } } });
    const p = env.page;
    await env.waitForAnswers('get_claude_md');
    const editor = () => p.locator('#setting-claude-md').evaluate((el) => [el.value, el.readOnly,
      document.getElementById('btn-save-claude-md').disabled,
      getComputedStyle(document.getElementById('btn-retry-claude-md')).display !== 'none']);

    // Opening Settings reads it again; still unreadable, the reason stays with the way to retry.
    await p.click('.nav-item[data-screen="settings"]');
    await env.waitForAnswers('get_claude_md', 2);
    assert.deepEqual(await editor(), ['Could not read CLAUDE.md: CLAUDE.md is not UTF-8 text', true, true, true]);
    assert.equal(await p.locator('#setting-claude-md').evaluate((el) => getComputedStyle(el).color), 'rgb(185, 28, 28)');
    assert.equal(await p.locator('#btn-retry-claude-md').textContent(), 'Read again');
    // Not saved when called by name either.
    await p.evaluate(() => window.saveClaudeMd());
    await env.tick(100);
    assert.equal(env.callsOf('save_claude_md').length, 0);

    // The file is fixed: the next read makes it editable and saved.
    env.handlers.get_claude_md = () => '# Rules';
    await retry(p);
    await env.waitForAnswers('get_claude_md', 3);
    assert.deepEqual(await editor(), ['# Rules', false, false, false]);
    await p.fill('#setting-claude-md', '# Rules\n- more');
    await p.click('#btn-save-claude-md');
    await env.waitText('#toast', 'Claude config saved');
    assert.deepEqual(env.callsOf('save_claude_md')[0].args, { content: '# Rules\n- more' });

    // Once read, opening Settings does not read it again: the editor keeps its text.
    await p.fill('#setting-claude-md', '# Unsaved edit');
    await p.click('.nav-item[data-screen="chat"]');
    await p.click('.nav-item[data-screen="settings"]');
    await env.tick(100);
    assert.equal(env.callsOf('get_claude_md').length, 3);
    assert.equal(await p.inputValue('#setting-claude-md'), '# Unsaved edit');
  });
}

test('edits: instructions, new skills and the API key', async () => {
  const env = await open({});
  const p = env.page;
  await env.waitForCalls('list_custom_skills');
  await p.click('.nav-item[data-screen="settings"]');

  await p.fill('#setting-claude-md', '  # Rules  \n');
  await p.click('text=Save Claude Config');
  await env.waitText('#toast', 'Claude config saved');
  assert.deepEqual(env.callsOf('save_claude_md')[0].args, { content: '  # Rules  \n' });
  await env.tick(3000);
  env.handlers.save_claude_md = () => { throw 'read-only file system'; };
  await p.click('text=Save Claude Config');
  await env.waitText('#toast', 'Failed: read-only file system');
  await env.tick(3000);

  for (const [name, prompt] of [['   ', 'x'], ['name', '  \n ']]) {
    await p.fill('#new-skill-name', name);
    await p.fill('#new-skill-prompt', prompt);
    await p.click('text=Add Skill');
    await env.waitText('#toast', 'Name and prompt required');
    await env.tick(3000);
  }
  assert.equal(env.callsOf('save_custom_skill').length, 0);

  const lists = env.callsOf('list_custom_skills').length;
  await p.fill('#new-skill-name', '  LinkedIn   Post\tDraft ');
  await p.fill('#new-skill-prompt', '\n  # LinkedIn Post\nBody  \n');
  await p.click('text=Add Skill');
  await env.waitText('#toast', 'Skill added: linkedin-post-draft');
  assert.deepEqual(env.callsOf('save_custom_skill')[0].args, { name: 'linkedin-post-draft', content: '# LinkedIn Post\nBody' });
  assert.equal(await p.inputValue('#new-skill-name'), '');
  assert.equal(await p.inputValue('#new-skill-prompt'), '');
  await env.waitForCalls('list_custom_skills', lists + 1);
  await env.tick(3000);

  env.handlers.save_custom_skill = () => { throw 'Invalid skill name'; };
  await p.fill('#new-skill-name', 'x');
  await p.fill('#new-skill-prompt', 'y');
  await p.click('text=Add Skill');
  await env.waitText('#toast', 'Failed: Invalid skill name');
  assert.equal(await p.inputValue('#new-skill-name'), 'x');
  await env.tick(3000);

  await p.fill('#setting-api-key', '   ');
  await p.click('text=Update');
  await env.tick(100);
  assert.equal(env.callsOf('save_api_key').length, 0);
  await p.fill('#setting-api-key', ' vrn_new ');
  await p.click('text=Update');
  await env.waitText('#toast', 'API key updated');
  assert.deepEqual(env.callsOf('save_api_key')[0].args, { key: 'vrn_new' });
  assert.equal(await p.inputValue('#setting-api-key'), ' vrn_new ');
  assert.equal(await p.getAttribute('#setting-api-key', 'type'), 'password');
});

test('sign-out closes the chat, resets step 2, checks the setup again and a new Get Started starts afresh', async () => {
  const env = await open({ storage: { 'vorna-recent-dirs': JSON.stringify(['/p/site']) } });
  const p = env.page;
  await env.finishChatStart();
  await p.fill('#chat-input', 'hello');
  await p.press('#chat-input', 'Enter');
  await env.chat.waitFor(() => env.chat.framesOfType('message').length === 1, 'message');

  env.handlers.save_api_key = () => { throw 'disk full'; };
  await p.click('.sidebar-signout');
  await env.waitText('#toast', 'Failed: disk full');
  assert.equal(await env.visible('#app'), true);
  assert.equal(env.chat.current.readyState, 1, 'socket still open');
  await env.tick(3000);

  env.handlers.save_api_key = () => null;
  env.handlers.check_setup = () => ({ api_key_configured: false, brand_configured: false, claude_installed: false, ready: false });
  const checks = env.callsOf('check_setup').length;
  await p.click('.sidebar-signout');
  await env.waitText('#toast', 'Signed out');
  assert.deepEqual(env.callsOf('save_api_key')[1].args, { key: '' });
  assert.equal(await env.visible('#setup-screen'), true);
  assert.equal(await env.visible('#app'), false);
  await env.chat.waitFor(() => env.chat.current.readyState === 3, 'socket closed');
  assert.equal(await lastWebsite(p), null);
  assert.equal(await env.hasClass('#step-apikey', 'done'), false);
  assert.equal(await env.visible('#check-apikey'), false);
  assert.equal(await env.visible('#btn-signin'), true);
  assert.equal(await env.text('#btn-signin'), 'Sign in');
  assert.equal(await env.text('#auth-status-text'), 'Connect to your account');
  assert.equal(await p.locator('#btn-continue').isDisabled(), true);
  // The boot went straight to the main view; the wizard now shows what a
  // fresh check finds, with step 1's controls.
  await env.waitForAnswers('check_setup', checks + 1);
  assert.equal(await env.text('#claude-status-text'), 'Not detected \u2014 install it, then click Re-check');
  assert.equal(await env.visible('#btn-install-claude'), true);
  assert.equal(await env.visible('#btn-recheck-claude'), true);
  assert.equal(await env.hasClass('#step-apikey', 'done'), false);
  assert.equal(await p.locator('#btn-continue').isDisabled(), true);
  assert.equal(await p.evaluate(() => localStorage.getItem('vorna-recent-dirs')), '["/p/site"]');

  // Signing in again by hand and pressing Get Started starts a new session.
  env.handlers.check_setup = () => ({ api_key_configured: true, brand_configured: false, claude_installed: true, ready: true });
  await p.click('.manual-key summary');
  await p.fill('#api-key-input', 'vrn_again');
  await p.click('.manual-key button');
  await env.waitFor(() => p.locator('#btn-continue').isEnabled(), 'continue enabled');
  await p.click('#btn-continue');
  await env.waitForCalls('start_channel_session', 2);
  assert.equal(env.callsOf('start_channel_session')[1].args.workingDir, '/p/site');
  await env.finishChatStart(2);
  assert.equal(await p.locator('#chat-messages .message').count(), 0);
  assert.equal(env.chat.sockets.length, 2);
});
