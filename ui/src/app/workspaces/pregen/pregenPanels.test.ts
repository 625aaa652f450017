import { describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { byTestId, findAll, mountForTest, textOf, type TestNode } from '../../../testing/nodeRenderer';
import { testJob, testProfile } from '../../../testing/fakePregenNative';
import type { PregenConfirmationRequest } from '../../../pregen/pregenWorkspace';
import { blankPregenForm } from '../../../pregen/workspaceForm';
import { liveServerView, runnerCardView } from '../../../pregen/serverView';
import { readinessOf, runtimeStatusOf } from '../../../pregen/workspaceDerived';
import { UNKNOWN_SERVER, type WorldServer } from '../../../pregen/worldServer';
import PregenConfirmationDialog from './PregenConfirmationDialog.vue';
import PregenLivePanel from './PregenLivePanel.vue';
import PregenQueuePanel from './PregenQueuePanel.vue';
import PregenReadinessList from './PregenReadinessList.vue';
import PregenTopbar from './PregenTopbar.vue';

const buttons = (root: TestNode) => findAll(root, (n) => n.tag === 'button');
const buttonNamed = (root: TestNode, text: string) => buttons(root).find((b) => textOf(b).trim() === text);
const click = (n: TestNode, event: unknown = {}) => (n.props.onClick as (e: unknown) => void)(event);

describe('the top bar', () => {
  it('with no profile and the blank form: no world, the blank dimension, "Needs setup", 0 waiting', () => {
    const form = blankPregenForm();
    const { root } = mountForTest(PregenTopbar, {
      tab: 'plan',
      worldName: form.displayName,
      dimensionId: form.dimensionId,
      runtimeStatus: runtimeStatusOf(form, { worldVerified: false, runtimeVerified: false, areaSelected: false }),
      queueSummary: '0 waiting',
      message: 'Pregen planner ready.',
    });
    expect(textOf(byTestId(root, 'pregen-summary'))).toBe('No managed worldWorldminecraft:overworldDimensionNeeds setupRuntime0 waitingQueue');
    expect(buttons(root).map((b) => [textOf(b).trim(), b.props['aria-current']])).toEqual([
      ['Plan', 'page'],
      ['Queue', undefined],
      ['Live', undefined],
      ['Chunks', undefined],
    ]);
    const status = byTestId(root, 'pregen-status');
    expect([status.props.role, status.props['aria-live']]).toEqual(['status', 'polite']);
  });
});

describe('the readiness checklist', () => {
  it('shows a detail line only where there is one, and the warning sign for a large area', () => {
    const items = readinessOf(testProfile(), { worldVerified: true, runtimeVerified: false, areaSelected: true }, 300_000, true);
    const { root } = mountForTest(PregenReadinessList, { items });
    const rows = findAll(root, (n) => n.tag === 'li');
    expect(rows.map((row) => [row.props['data-state'], findAll(row, (n) => n.tag === 'small').map(textOf)])).toEqual([
      ['pass', ['World world-1']],
      ['pass', []],
      ['error', []],
      ['warning', ['Large operation requires confirmation when started']],
    ]);
    expect(textOf(rows[3]!)).toBe('!Area selected and validLarge operation requires confirmation when started');
    expect(findAll(root, (n) => n.props['aria-hidden'] === 'true').map(textOf)).toEqual(['✓', '✓', '×', '!']);
  });
});

describe('the queue panel', () => {
  const profiles = { 'world-1': testProfile() };
  const runner = runnerCardView(undefined, UNKNOWN_SERVER, '', {}, 0);

  it('a failed job: badge "Failed", Remove, and in its menu Duplicate and Remove from list; no Start', async () => {
    const { root } = mountForTest(PregenQueuePanel, { jobs: [testJob('job-1', 'failed')], profiles, busy: false, runner });
    const row = findAll(root, (n) => n.props['data-job'] === 'job-1')[0]!;
    expect(textOf(findAll(row, (n) => n.tag === 'span' && String(n.props.class).includes('badge'))[0]!)).toBe('Failed');
    expect(textOf(byTestId(row, 'job-main')).trim()).toBe('Remove');
    expect(buttonNamed(root, 'Start')).toBeUndefined();
    click(findAll(row, (n) => n.props['aria-label'] === 'Job actions')[0]!);
    await nextTick();
    expect(findAll(row, (n) => n.props.role === 'menuitem').map((b) => textOf(b).trim())).toEqual(['Duplicate', 'Remove from list']);
  });

  it('with one waiting job, Move up and Move down are disabled; with two they are not', async () => {
    for (const [jobs, disabled] of [
      [[testJob('job-1', 'queued'), testJob('job-2', 'completed')], true],
      [[testJob('job-1', 'queued'), testJob('job-2', 'paused')], false],
    ] as const) {
      const { root } = mountForTest(PregenQueuePanel, { jobs, profiles, busy: false, runner });
      click(findAll(root, (n) => n.props['aria-label'] === 'Job actions')[0]!);
      await nextTick();
      const items = findAll(root, (n) => n.props.role === 'menuitem');
      expect(items.map((b) => [textOf(b).trim(), b.props.disabled])).toEqual([
        ['Move up', disabled],
        ['Move down', disabled],
        ['Duplicate', false],
        ['Cancel job', false],
      ]);
    }
  });

  it('shows the priority only when it is not 0, after the other facts; an unknown world by its id', () => {
    const jobs = [testJob('job-1', 'queued', { priority: -1 }), testJob('job-2', 'queued', { profileId: 'gone' })];
    const { root } = mountForTest(PregenQueuePanel, { jobs, profiles, busy: false, runner });
    const small = findAll(root, (n) => n.tag === 'small').map(textOf);
    expect(small[0]).toMatch(/^9 chunks · Balanced · .+ · priority -1$/);
    expect(small[1]).not.toContain('priority');
    expect(textOf(root)).toContain('gone · minecraft:overworld');
  });

  it('raises Start, Pause and Resume by status, all disabled while busy', () => {
    const onStart = vi.fn();
    const onAction = vi.fn();
    const jobs = [testJob('a', 'active'), testJob('p', 'paused'), testJob('q', 'queued')];
    const { root } = mountForTest(PregenQueuePanel, { jobs, profiles, busy: false, runner, onStart, onAction });
    const mains = findAll(root, (n) => n.props['data-test'] === 'job-main');
    expect(mains.map((b) => textOf(b).trim())).toEqual(['Pause', 'Resume', 'Start']);
    for (const b of mains) click(b);
    expect(onAction.mock.calls).toEqual([
      ['a', 'pause'],
      ['p', 'resume'],
    ]);
    expect(onStart.mock.calls).toEqual([['q']]);
    const busy = mountForTest(PregenQueuePanel, { jobs, profiles, busy: true, runner });
    expect(findAll(busy.root, (n) => n.props['data-test'] === 'job-main').map((b) => b.props.disabled)).toEqual([true, true, true]);
  });

  it.each([
    [[testJob('a', 'completed')], '1 finished job stays listed as history until removed.'],
    [[testJob('a', 'completed'), testJob('b', 'aborted'), testJob('c', 'active')], '2 finished jobs stay listed as history until removed.'],
  ])('counts the finished jobs', (jobs, text) => {
    const { root } = mountForTest(PregenQueuePanel, { jobs, profiles, busy: false, runner });
    expect(textOf(root)).toContain(text);
  });

  it('Start for the active job whose server stopped; Graceful Stop on the Runner card for a running server', () => {
    const onStart = vi.fn();
    const onStop = vi.fn();
    const jobs = [testJob('a', 'active')];
    const stopped = runnerCardView(jobs[0], { profileId: 'world-1', server: { kind: 'none' } }, 'World 1', {}, 0);
    const { root } = mountForTest(PregenQueuePanel, { jobs, profiles, busy: false, runner: stopped, stoppedJobId: 'a', onStart, onStop });
    click(byTestId(root, 'job-main'));
    expect(onStart.mock.calls).toEqual([['a']]);
    expect(textOf(byTestId(root, 'runner-label'))).toBe('Stopped');
    expect(buttonNamed(root, 'Graceful Stop')).toBeUndefined();
    const up = runnerCardView(undefined, { profileId: 'world-1', server: { kind: 'ours', pid: 17 } }, 'World 1', {}, 0);
    const after = mountForTest(PregenQueuePanel, { jobs: [testJob('a', 'aborted')], profiles, busy: false, runner: up, onStop });
    expect(textOf(byTestId(after.root, 'runner-label'))).toBe('Running');
    expect(textOf(byTestId(after.root, 'runner-detail'))).toBe('Server PID 17 runs World 1.');
    click(buttonNamed(after.root, 'Graceful Stop')!);
    expect(onStop).toHaveBeenCalledOnce();
  });

  it('counts queued and paused jobs apart in its header', () => {
    const { root } = mountForTest(PregenQueuePanel, { jobs: [testJob('a', 'queued'), testJob('b', 'paused')], profiles, busy: false, runner });
    expect(textOf(root)).toContain('Queue1 waiting · 1 paused');
  });

  it('without jobs: the empty state and Open Plan', () => {
    const onOpenPlan = vi.fn();
    const { root } = mountForTest(PregenQueuePanel, { jobs: [], profiles, busy: false, runner, onOpenPlan });
    expect(textOf(root)).toContain('No queued jobs.Create a plan and add it to the queue.');
    click(buttonNamed(root, 'Open Plan')!);
    expect(onOpenPlan).toHaveBeenCalledOnce();
  });
});

describe('the live panel', () => {
  it('reads missing keys as 0 or "--": no eta, no percent, a total of 0', () => {
    const telemetry = { state: 'running', total: 0, heapUsedMiB: 812.7, heapMaxMiB: 2048 };
    const server = liveServerView(telemetry, testJob('job-1', 'active'), UNKNOWN_SERVER, 0);
    const { root } = mountForTest(PregenLivePanel, { server, activeJobPresent: true, busy: false });
    expect(textOf(byTestId(root, 'live-percent'))).toBe('0.0%');
    const progress = findAll(root, (n) => n.tag === 'progress')[0]!;
    expect([progress.props.value, progress.props.max]).toEqual([0, 1]);
    expect(textOf(root)).toContain('ETA--s');
    expect(textOf(root)).toContain('Heap813 / 2048 MiB');
    expect(textOf(byTestId(root, 'live-state'))).toBe('running');
  });

  it.each([
    ['a running server of this page', { kind: 'ours', pid: 17 }, true, ['Pause', 'Resume', 'Graceful Stop', 'Cancel']],
    ['a server that stopped', { kind: 'none' }, true, ['Start', 'Cancel']],
    ['a server from before this run', { kind: 'outside', pid: 4711 }, true, ['Cancel']],
    ['a server left up after its job', { kind: 'ours', pid: 17 }, false, ['Open Queue', 'Graceful Stop']],
    ['nothing running and no job', { kind: 'none' }, false, ['Open Queue']],
  ] as [string, WorldServer, boolean, string[]][])('offers what fits %s', (_name, server, active, offered) => {
    const onStop = vi.fn();
    const onStart = vi.fn();
    const view = liveServerView({ jobId: 'job-1', state: 'running' }, active ? testJob('job-1', 'active') : undefined, { profileId: 'world-1', server }, 0);
    const { root } = mountForTest(PregenLivePanel, { server: view, activeJobPresent: active, busy: false, onStop, onStart });
    expect(buttons(root).map((b) => textOf(b).trim()).filter((text) => text !== 'Refresh telemetry')).toEqual(offered);
    if (offered.includes('Graceful Stop')) {
      click(buttonNamed(root, 'Graceful Stop')!);
      expect(onStop).toHaveBeenCalledOnce();
    }
    if (offered.includes('Start')) {
      click(buttonNamed(root, 'Start')!);
      expect(onStart).toHaveBeenCalledOnce();
    }
  });

  it('without an active job offers the queue', () => {
    const onOpenQueue = vi.fn();
    const server = liveServerView({}, undefined, UNKNOWN_SERVER, 0);
    const { root } = mountForTest(PregenLivePanel, { server, activeJobPresent: false, busy: false, onOpenQueue });
    expect(textOf(root)).toContain('No active pregeneration job.Start a queued job to view live progress here.');
    click(buttonNamed(root, 'Open Queue')!);
    expect(onOpenQueue).toHaveBeenCalledOnce();
  });
});

describe('the confirmation dialog', () => {
  const startRequest: PregenConfirmationRequest = {
    kind: 'start',
    title: 'Start pregeneration for World?',
    message: '9 chunks in minecraft:overworld. The configured server runtime will be launched.',
    phrase: 'START world-1',
    confirmLabel: 'Start',
    requireEula: true,
    action: () => undefined,
  };

  function mountDialog(request: PregenConfirmationRequest, busy = false) {
    const current = ref<PregenConfirmationRequest | null>(request);
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    const Host = defineComponent(() => () => h(PregenConfirmationDialog, { request: current.value, busy, onConfirm, onClose }));
    const { root } = mountForTest(Host);
    const type = async (text: string) => {
      (byTestId(root, 'pregen-phrase').props.onInput as (e: unknown) => void)({ target: { value: text } });
      await nextTick();
    };
    const tick = async (checked: boolean) => {
      (byTestId(root, 'pregen-eula').props.onChange as (e: unknown) => void)({ target: { checked } });
      await nextTick();
    };
    const confirmDisabled = () => byTestId(root, 'pregen-confirm').props.disabled;
    return { root, current, onConfirm, onClose, type, tick, confirmDisabled };
  }

  it('confirms only with the exact phrase and the EULA ticked, never while busy', async () => {
    const dialog = mountDialog(startRequest);
    expect(textOf(dialog.root)).toContain('Type START world-1 to confirm');
    expect(byTestId(dialog.root, 'pregen-phrase').props.placeholder).toBe('START world-1');
    await dialog.tick(true);
    for (const text of ['start world-1', 'START  world-1', 'START world-1 ', '']) {
      await dialog.type(text);
      expect(dialog.confirmDisabled(), text).toBe(true);
    }
    await dialog.type('START world-1');
    expect(dialog.confirmDisabled()).toBe(false);
    await dialog.tick(false);
    expect(dialog.confirmDisabled()).toBe(true);
    await dialog.tick(true);
    click(byTestId(dialog.root, 'pregen-confirm'));
    expect(dialog.onConfirm).toHaveBeenCalledWith({ eulaAccepted: true });

    const busy = mountDialog(startRequest, true);
    await busy.tick(true);
    await busy.type('START world-1');
    expect(busy.confirmDisabled()).toBe(true);
  });

  it('forgets the typed phrase and the consent when the request changes', async () => {
    const dialog = mountDialog(startRequest);
    await dialog.tick(true);
    await dialog.type('START world-1');
    dialog.current.value = { ...startRequest, title: 'Another' };
    await nextTick();
    expect(byTestId(dialog.root, 'pregen-phrase').props.value).toBe('');
    expect(byTestId(dialog.root, 'pregen-eula').props.checked).toBe(false);
    expect(dialog.confirmDisabled()).toBe(true);
  });

  it('closes on the backdrop only for a press that began there', async () => {
    const dialog = mountDialog(startRequest);
    const backdrop = byTestId(dialog.root, 'pregen-confirmation-backdrop');
    const inner = byTestId(dialog.root, 'pregen-confirmation');
    const press = (down: TestNode, up: TestNode) => {
      (backdrop.props.onPointerdown as (e: unknown) => void)({ target: down, currentTarget: backdrop });
      (backdrop.props.onClick as (e: unknown) => void)({ target: up, currentTarget: backdrop });
    };
    // A text selection dragged from the message out onto the backdrop.
    press(inner, backdrop);
    expect(dialog.onClose).not.toHaveBeenCalled();
    press(backdrop, backdrop);
    expect(dialog.onClose).toHaveBeenCalledOnce();
  });

  it('without phrase or EULA: a dangerous confirm, enabled at once', () => {
    const dialog = mountDialog({ kind: 'cancel', title: 'Cancel job-1?', message: 'The queued job will be cancelled.', confirmLabel: 'Cancel job', danger: true, action: () => undefined });
    expect(findAll(dialog.root, (n) => n.props['data-test'] === 'pregen-phrase' || n.props['data-test'] === 'pregen-eula')).toEqual([]);
    expect(dialog.confirmDisabled()).toBe(false);
    expect(String(byTestId(dialog.root, 'pregen-confirm').props.class)).toContain('danger');
    expect(findAll(dialog.root, (n) => n.props['aria-label'] === 'Close confirmation')).toHaveLength(1);
  });
});
