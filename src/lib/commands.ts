/** One shell snippet that the popup offers for copying. */
export interface Command {
  /** Title of the snippet's row. */
  readonly name: string;
  /** The exact text that goes on the clipboard, trailing space or colon included. */
  readonly cmd: string;
  /** One line shown under the title; an entry without it is searched on `name` and `cmd` only. */
  readonly description?: string;
}

/** A titled group of snippets, shown as one collapsible section. */
export interface Category {
  readonly name: string;
  /** One emoji: a single code point, or one followed by U+FE0F. */
  readonly icon: string;
  readonly commands: readonly Command[];
}

/**
 * The built-in snippet catalog, in display order. Category names and command texts are
 * distinct, because the popup remembers the expanded section by its name and marks the copied
 * row by its text. Texts that end with a space or a colon stop where the user types an argument
 * after pasting, so the space or colon is part of what gets copied.
 */
export const categories: readonly Category[] = [
  {
    name: 'Git - Basics',
    icon: '\u{1F33F}',
    commands: [
      { name: 'Init repo', cmd: 'git init', description: 'Initialize new repo' },
      { name: 'Clone', cmd: 'git clone ', description: 'Clone a repository' },
      { name: 'Status', cmd: 'git status', description: 'Check working tree status' },
      { name: 'Add all', cmd: 'git add .', description: 'Stage all changes' },
      { name: 'Add specific', cmd: 'git add ', description: 'Stage specific file' },
      { name: 'Commit', cmd: 'git commit -m ""', description: 'Commit with message' },
      { name: 'Commit amend', cmd: 'git commit --amend', description: 'Amend last commit' },
    ],
  },
  {
    name: 'Git - Branches',
    icon: '\u{1F500}',
    commands: [
      { name: 'List branches', cmd: 'git branch', description: 'List local branches' },
      { name: 'New branch', cmd: 'git checkout -b ', description: 'Create & switch to branch' },
      { name: 'Switch branch', cmd: 'git checkout ', description: 'Switch to branch' },
      { name: 'Delete branch', cmd: 'git branch -d ', description: 'Delete local branch' },
      { name: 'Merge', cmd: 'git merge ', description: 'Merge branch into current' },
    ],
  },
  {
    name: 'Git - Remote',
    icon: '\u2601\uFE0F',
    commands: [
      { name: 'Push', cmd: 'git push', description: 'Push to remote' },
      { name: 'Push (set upstream)', cmd: 'git push -u origin ', description: 'Push & set upstream' },
      { name: 'Pull', cmd: 'git pull', description: 'Pull from remote' },
      { name: 'Fetch', cmd: 'git fetch', description: 'Fetch from remote' },
      { name: 'Remote add', cmd: 'git remote add origin ', description: 'Add remote origin' },
      { name: 'Remote list', cmd: 'git remote -v', description: 'List remotes' },
    ],
  },
  {
    name: 'Git - Inspection',
    icon: '\u{1F50D}',
    commands: [
      { name: 'Log (oneline)', cmd: 'git log --oneline -20', description: 'Compact log' },
      { name: 'Log (graph)', cmd: 'git log --oneline --graph --all', description: 'Visual branch graph' },
      { name: 'Diff', cmd: 'git diff', description: 'Show unstaged changes' },
      { name: 'Diff staged', cmd: 'git diff --staged', description: 'Show staged changes' },
      { name: 'Show file history', cmd: 'git log -p ', description: 'File change history' },
    ],
  },
  {
    name: 'Git - Undo',
    icon: '\u23EA',
    commands: [
      { name: 'Unstage file', cmd: 'git reset HEAD ', description: 'Unstage a file' },
      { name: 'Discard changes', cmd: 'git checkout -- ', description: 'Discard file changes' },
      { name: 'Reset soft', cmd: 'git reset --soft HEAD~1', description: 'Undo commit, keep changes staged' },
      { name: 'Reset hard', cmd: 'git reset --hard HEAD~1', description: 'Undo commit, discard changes' },
      { name: 'Stash', cmd: 'git stash', description: 'Stash changes' },
      { name: 'Stash pop', cmd: 'git stash pop', description: 'Apply & remove stash' },
    ],
  },
  {
    name: 'Git - Config',
    icon: '\u2699\uFE0F',
    commands: [
      { name: 'Gitignore (create)', cmd: 'touch .gitignore', description: 'Create gitignore file' },
      { name: 'Ignore node_modules', cmd: "echo 'node_modules/' >> .gitignore", description: 'Add to gitignore' },
      { name: 'Ignore .env', cmd: "echo '.env' >> .gitignore", description: 'Add to gitignore' },
      { name: 'Ignore .DS_Store', cmd: "echo '.DS_Store' >> .gitignore", description: 'Add to gitignore' },
    ],
  },
  {
    name: 'Dev Server',
    icon: '\u{1F680}',
    commands: [
      { name: 'npm dev', cmd: 'npm run dev', description: 'Start dev server' },
      { name: 'npm start', cmd: 'npm start', description: 'Start app' },
      { name: 'npm build', cmd: 'npm run build', description: 'Build for production' },
      { name: 'npm install', cmd: 'npm install', description: 'Install dependencies' },
      { name: 'npm install pkg', cmd: 'npm install ', description: 'Install specific package' },
      { name: 'npx vite', cmd: 'npx vite', description: 'Run Vite directly' },
      { name: 'Tauri dev', cmd: 'cargo tauri dev', description: 'Run Tauri dev mode' },
    ],
  },
  {
    name: 'Process Management',
    icon: '\u26A1',
    commands: [
      { name: 'Find port process', cmd: 'lsof -i :', description: 'Find process on port' },
      { name: 'Kill port 3000', cmd: 'kill -9 $(lsof -t -i:3000)', description: 'Kill process on 3000' },
      { name: 'Kill port 3001', cmd: 'kill -9 $(lsof -t -i:3001)', description: 'Kill process on 3001' },
      { name: 'Kill port 5173', cmd: 'kill -9 $(lsof -t -i:5173)', description: 'Kill Vite default' },
      { name: 'Kill by PID', cmd: 'kill -9 ', description: 'Kill specific PID' },
      { name: 'List node processes', cmd: 'ps aux | grep node', description: 'Find node processes' },
      { name: 'Kill all node', cmd: 'killall node', description: 'Kill all node processes' },
    ],
  },
  {
    name: 'Navigation',
    icon: '\u{1F4C1}',
    commands: [
      { name: 'List files', cmd: 'ls -la', description: 'List all with details' },
      { name: 'Current dir', cmd: 'pwd', description: 'Print working directory' },
      { name: 'Go to repos', cmd: 'cd ~/repos', description: 'Navigate to repos' },
      { name: 'Go home', cmd: 'cd ~', description: 'Navigate home' },
      { name: 'Go back', cmd: 'cd ..', description: 'Go up one level' },
      { name: 'Make dir', cmd: 'mkdir ', description: 'Create directory' },
      { name: 'Open in Finder', cmd: 'open .', description: 'Open current in Finder' },
      { name: 'Open in VS Code', cmd: 'code .', description: 'Open in VS Code' },
    ],
  },
];
